// The Language menu: one item per known language file found at start-up; choosing one translates
// the main window and the three overlay option dialogs.
#include <QAction>
#include <QMenu>

#include "recorder/AddImageOptions.h"
#include "recorder/AddTextOptions.h"
#include "recorder/AddTimestampOptions.h"
#include "recorder/Language.h"
#include "recorder/MainWindow.h"

namespace lumo {

void TfrmMain::BuildLanguageMenu() {
  for (const QString &name : ListLanguageFiles()) {
    const QString caption = LanguageMenuCaption(name);
    if (caption.isEmpty()) continue;
    auto *item = new QAction(caption, this);
    connect(item, &QAction::triggered, this, [this, item] { LangueMenuItemClick(item); });
    mniLanguage->addAction(item);
  }
}

void TfrmMain::LangueMenuItemClick(QAction *item) {
  const QString language = LanguageOfMenuCaption(item->text());
  if (language.isEmpty()) return;
  // A dialog the entry did not create is created now, so that it opens in the chosen language.
  if (!frmAddTextOptions_) frmAddTextOptions_ = new TfrmAddTextOptions(this);
  if (!frmAddTimestampOptions_) frmAddTimestampOptions_ = new TfrmAddTimestampOptions(this);
  if (!frmAddImageOptions_) frmAddImageOptions_ = new TfrmAddImageOptions(this);
  ApplyLanguageFile(this, language);
  ApplyLanguageFile(frmAddTextOptions_, language);
  ApplyLanguageFile(frmAddTimestampOptions_, language);
  ApplyLanguageFile(frmAddImageOptions_, language);
}

}  // namespace lumo
