// The About tab's banner, link and share buttons, and the Help menu.
#include <QDesktopServices>

#include "recorder/MainWindow.h"
#include "recorder/QtText.h"
#include "recorder/WebAddresses.h"

namespace lumo {

namespace {

// Starts with "&" because it is appended after a finished "url=" parameter. The text is already
// percent-encoded, so it must not be encoded again.
constexpr std::string_view kShareTitle =
    "&title=Lumo%20Screen%20Recorder%20-%20Video%20Recorder%20Free%20Fast%20and%20Easily";
// Follows the base address directly, hence no leading "&". The closing "+-+" reads as " - " in
// front of the home page address appended next.
constexpr std::string_view kTweetText =
    "source=webclient&text=Lumo+Screen+Recorder+-+video+recorder+Free+Fast+and+Easily+-+";

}  // namespace

// Picks the service by the object name of the clicked button, so renaming a button breaks its
// link. An unknown name gives an empty QUrl.
QUrl TfrmMain::ShareUrl(const QString &buttonName) const {
  const QString product = globalObject_ ? ToQt(globalObject_->productUrl()) : QString();
  QString address;
  if (buttonName == "imgbtnfc")
    address = ToQt(web::kShareFacebook) + "u=" + product;
  else if (buttonName == "imgbtngoogle")
    address = ToQt(web::kShareGoogle) + "url=" + product;
  else if (buttonName == "imgbtndelicious")
    address = ToQt(web::kShareDelicious) + "url=" + product + ToQt(kShareTitle);
  else if (buttonName == "imgbtndigg")
    address = ToQt(web::kShareDigg) + "phase=2&url=" + product + ToQt(kShareTitle);
  else if (buttonName == "imgbtnreddit")
    address = ToQt(web::kShareReddit) + "url=" + product + ToQt(kShareTitle);
  else if (buttonName == "imgbtnstumbleupon")
    address = ToQt(web::kShareStumbleupon) + "url=" + product + ToQt(kShareTitle);
  else if (buttonName == "imgbtntw")
    address = ToQt(web::kShareTwitter) + ToQt(kTweetText) +
              QString::fromLatin1(QUrl::toPercentEncoding(ToQt(web::kHomePage)));
  else
    return {};
  // The pieces already hold escapes such as "%20"; fromEncoded keeps them as escapes.
  return QUrl::fromEncoded(address.toUtf8(), QUrl::TolerantMode);
}

// Does nothing while globalObject_ is null.
void TfrmMain::img1Click() {
  if (globalObject_) OpenUrl(QUrl(ToQt(globalObject_->productUrl())));
}

void TfrmMain::mniHelpClick() {
  if (globalObject_) OpenUrl(QUrl(ToQt(globalObject_->helpUrl())));
}

// A set urlOpener_ takes the place of the desktop's own handler; the banner and the menu links
// pass through here.
void TfrmMain::OpenUrl(const QUrl &url) {
  if (urlOpener_)
    urlOpener_(url);
  else
    QDesktopServices::openUrl(url);
}

}  // namespace lumo
