#include "widgets/DialogButtons.h"

#include <QPushButton>

namespace velkor {

std::pair<QPushButton*, QPushButton*> okCancelButtons(QWidget* dialog, const char* okName, const char* cancelName) {
  auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
  ok->setObjectName(QString::fromLatin1(okName));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Abbruch"), dialog);
  cancel->setObjectName(QString::fromLatin1(cancelName));
  cancel->setAutoDefault(false);
  return {ok, cancel};
}

}  // namespace velkor
