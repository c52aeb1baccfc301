// The About tab's banner, link and share buttons, and the Help menu.
#include <QDesktopServices>

#include "recorder/MainWindow.h"
#include "recorder/WebAddresses.h"

namespace lumo {

namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr std::string_view kShareTitle =
    "&title=Lumo%20Screen%20Recorder%20-%20Video%20Recorder%20Free%20Fast%20and%20Easily";
constexpr std::string_view kTweetText =
    "source=webclient&text=Lumo+Screen+Recorder+-+video+recorder+Free+Fast+and+Easily+-+";

}  // namespace

QUrl TfrmMain::ShareUrl(const QString &buttonName) const {
  const QString product = globalObject_ ? Text(globalObject_->productUrl()) : QString();
  QString address;
  if (buttonName == "imgbtnfc")
    address = Text(web::kShareFacebook) + "u=" + product;
  else if (buttonName == "imgbtngoogle")
    address = Text(web::kShareGoogle) + "url=" + product;
  else if (buttonName == "imgbtndelicious")
    address = Text(web::kShareDelicious) + "url=" + product + Text(kShareTitle);
  else if (buttonName == "imgbtndigg")
    address = Text(web::kShareDigg) + "phase=2&url=" + product + Text(kShareTitle);
  else if (buttonName == "imgbtnreddit")
    address = Text(web::kShareReddit) + "url=" + product + Text(kShareTitle);
  else if (buttonName == "imgbtnstumbleupon")
    address = Text(web::kShareStumbleupon) + "url=" + product + Text(kShareTitle);
  else if (buttonName == "imgbtntw")
    address = Text(web::kShareTwitter) + Text(kTweetText) +
              QString::fromLatin1(QUrl::toPercentEncoding(Text(web::kHomePage)));
  else
    return {};
  return QUrl::fromEncoded(address.toUtf8(), QUrl::TolerantMode);
}

void TfrmMain::img1Click() {
  if (globalObject_) OpenUrl(QUrl(Text(globalObject_->productUrl())));
}

void TfrmMain::mniHelpClick() {
  if (globalObject_) OpenUrl(QUrl(Text(globalObject_->helpUrl())));
}

void TfrmMain::OpenUrl(const QUrl &url) {
  if (urlOpener_)
    urlOpener_(url);
  else
    QDesktopServices::openUrl(url);
}

}  // namespace lumo
