#pragma once
// The Printer object: the application's current printer, and one document drawn on it in twips
// (1/1440 inch) from the paper's top-left corner, y growing downwards, with a print position:
//   - text stands with its top-left corner at the print position; text printed without ending the
//     line leaves the position behind it, text that ends the line (and an empty line) moves it to
//     x = 0, one line of the current font down;
//   - a line drawn to a point leaves the position at that point; a new page puts it at (0, 0).
// Nothing reaches the device before the first thing is drawn, and a new page takes effect only
// when something is drawn on it, so a new page right before the end of the document adds no empty
// page and a document without anything drawn prints nothing.
//
// PainterPrinter draws on a QPrinter (system printers through CUPS, PDF files, the print preview);
// RecordingPrinter keeps what was drawn, for tests.
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPrinter;
class QPainter;

namespace printer {

// The target that writes a PDF file; always offered after the system's printers.
inline const QString kPdfTarget = QStringLiteral("PDF-Datei");

// The system's printers (CUPS) by device name in the system's order, then kPdfTarget.
QStringList installedPrinters();
// The application's current printer: at first the system's default printer (the PDF target when
// there is none); afterwards the one last set.
QString currentPrinter();
void setCurrentPrinter(const QString& deviceName);

// Where the system's printer list comes from (tests put their own in; an empty function: the
// system's list through QPrinterInfo). Setting it forgets the current printer.
struct SystemPrinters {
  QStringList names;
  QString defaultName;
};
void setSystemPrinters(std::function<SystemPrinters()> source);

enum class Align { Left, Right, Center };

class Printer {
 public:
  virtual ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  virtual QString DeviceName() const = 0;
  // The paper's width and height in twips, as whole numbers.
  virtual int Width() const = 0;
  virtual int Height() const = 0;

  int CurrentX = 0;
  int CurrentY = 0;
  bool FontBold() const { return bold_; }
  void setFontBold(bool on) { bold_ = on; }
  // The size of the font in points (10 at first).
  double FontSize() const { return fontSize_; }
  void setFontSize(double points);

  // Text at the print position that ends the line (an empty text: an empty line).
  void Print(const QString& text = QString());
  // Text at the print position that leaves the position behind it.
  void PrintOn(const QString& text);
  // A line from (x1, y1) to (x2, y2); the position ends at (x2, y2).
  void Line(int x1, int y1, int x2, int y2);
  void LineTo(int x, int y) { Line(CurrentX, CurrentY, x, y); }
  // Text in a cell of `width` from x at the position's y, cut to the cell with "…" when it is
  // wider; the position does not move.
  void Cell(int x, int width, const QString& text, Align align = Align::Left);
  int TextWidth(const QString& text) const { return measure(text, bold_); }
  // The text in the current font cut with "…" to `width` (unchanged when it fits).
  QString Fit(const QString& text, int width) const { return elided(text, width, bold_); }
  // Height of a line of the current font.
  int TextHeight() const { return lineHeight(bold_); }

  void NewPage();
  // Ends the document: what was drawn goes to the device. False when the device failed
  // (errorText() says why); nothing printed is then complete.
  bool EndDoc();
  // Drops the document: nothing of it is printed.
  void KillDoc();

  // The page being drawn, from 1; 0 before anything was drawn.
  int Page() const { return page_; }
  bool killed() const { return killed_; }
  bool failed() const { return failed_; }
  QString errorText() const { return error_; }
  // Runs after every page break the document asks for (the run lets the user interface breathe
  // there, so a cancel can kill the document).
  std::function<void()> betweenPages;

 protected:
  Printer() = default;
  // The device's part. begin() runs before the first drawing; false: the device cannot print.
  virtual bool begin() = 0;
  virtual void drawText(int x, int y, const QString& text, bool bold) = 0;
  virtual void drawCell(int x, int y, int width, const QString& text, Align align, bool bold) = 0;
  virtual void drawLine(int x1, int y1, int x2, int y2) = 0;
  virtual void newPage() = 0;
  virtual bool end() = 0;
  virtual void abort() = 0;
  virtual int measure(const QString& text, bool bold) const = 0;
  virtual int lineHeight(bool bold) const = 0;
  // The text cut with "…" to fit `width` (unchanged when it fits).
  virtual QString elided(const QString& text, int width, bool bold) const;
  virtual void fontSizeChanged() {}
  void fail(const QString& why);

 private:
  // Opens the device or the pending page before drawing; false when nothing may be drawn.
  bool ready();
  bool bold_ = false;
  double fontSize_ = 10;
  bool started_ = false;
  bool pagePending_ = false;
  bool ended_ = false;
  bool killed_ = false;
  bool failed_ = false;
  int page_ = 0;
  QString error_;
};

// The font documents are printed in (its size is the Printer's FontSize).
QFont printFont();

class PainterPrinter : public Printer {
 public:
  // Draws on `device` (not owned), which must outlive this object.
  explicit PainterPrinter(QPrinter* device, const QFont& font = printFont());
  ~PainterPrinter() override;
  QString DeviceName() const override;
  int Width() const override;
  int Height() const override;
  QPrinter* device() const { return device_; }

 protected:
  bool begin() override;
  void drawText(int x, int y, const QString& text, bool bold) override;
  void drawCell(int x, int y, int width, const QString& text, Align align, bool bold) override;
  void drawLine(int x1, int y1, int x2, int y2) override;
  void newPage() override;
  bool end() override;
  void abort() override;
  int measure(const QString& text, bool bold) const override;
  int lineHeight(bool bold) const override;
  QString elided(const QString& text, int width, bool bold) const override;
  void fontSizeChanged() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  QPrinter* device_;
};

// A document on the printer with this device name: a system printer at high resolution, or the
// PDF target writing `pdfFile` on A4. Null with `error` set when the printer is not there.
struct OpenedPrinter {
  std::unique_ptr<QPrinter> device;
  std::unique_ptr<PainterPrinter> printer;
};
OpenedPrinter openPrinter(const QString& deviceName, const QString& pdfFile, QString* error);

// Keeps everything drawn. Text is 100 twips a character and lines are 240 twips high; a cell
// keeps as many characters as fit.
class RecordingPrinter : public Printer {
 public:
  struct Op {
    enum Kind { Text, Cell, Line, NewPage, End, Kill } kind = Text;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // Text and Cell: position (x2 = cell width)
    QString text;
    bool bold = false;
    int page = 0;
    Align align = Align::Left;
  };
  RecordingPrinter(int width, int height, const QString& name = QStringLiteral("Testdrucker"));
  QString DeviceName() const override { return name_; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  const QList<Op>& ops() const { return ops_; }
  // The device refuses to start (a printer that went away).
  bool refuseBegin = false;

  static constexpr int kCharWidth = 100;
  static constexpr int kLineHeight = 240;

 protected:
  bool begin() override;
  void drawText(int x, int y, const QString& text, bool bold) override;
  void drawCell(int x, int y, int width, const QString& text, Align align, bool bold) override;
  void drawLine(int x1, int y1, int x2, int y2) override;
  void newPage() override;
  bool end() override;
  void abort() override;
  int measure(const QString& text, bool) const override { return int(text.size()) * kCharWidth; }
  int lineHeight(bool) const override { return kLineHeight; }

 private:
  QString name_;
  int width_, height_;
  Op op(Op::Kind kind, int x1 = 0, int y1 = 0, int x2 = 0, int y2 = 0) const;
  int page_ = 1;
  QList<Op> ops_;
};

}  // namespace printer
