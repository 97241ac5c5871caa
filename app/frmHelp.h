#pragma once
// The help window: the help pages shown by the program itself, so that help works on a machine
// without a desktop browser. One window at a time; the help commands bring it forward on the
// page they ask for. Links between the pages are followed in the window; a link to anything but
// a local file goes to the desktop.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QUrl;

class frmHelp : public QWidget {
  Q_OBJECT
 public:
  // The help window on `page` (a local HTML file): the open one, or a new one. Null when the page
  // cannot be read; the caller tells the user.
  static frmHelp* showPage(const QString& page);
  // The open help window, if any.
  static frmHelp* current();

  // `contents`: the first page of the help; `keywords`: its keyword page (the same when there is
  // none).
  void setEntryPages(const QString& contents, const QString& keywords);

  QPushButton* butBack = nullptr;
  QPushButton* butForward = nullptr;
  QPushButton* butContents = nullptr;
  QPushButton* butKeywords = nullptr;
  QLabel* labFind = nullptr;
  QLineEdit* txtFind = nullptr;
  QTextBrowser* txtPage = nullptr;

  void butContents_Click();
  void butKeywords_Click();
  // Finds the text of txtFind in the page, after the current find (from the top again at the end).
  void txtFind_Return();
  // A link of the page.
  void txtPage_AnchorClicked(const QUrl& link);

 private:
  explicit frmHelp(QWidget* parent = nullptr);
  bool open(const QString& page);

  QString contents_, keywords_;
};
