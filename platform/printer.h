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
// PainterPrinter draws on a paged device (the print preview's QPrinter); openPrinter's documents
// draw a PDF file of their own, which is the PDF target's file or is handed to the spooler (CUPS)
// as one job when the document ends; RecordingPrinter keeps what was drawn, for tests.
#include <QFont>
#include <QList>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPagedPaintDevice;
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
  // The paper a printer takes by default; an invalid size (or no function) when the printer is
  // not there.
  std::function<QPageSize(const QString& name)> paper = {};
};
void setSystemPrinters(std::function<SystemPrinters()> source);

// The paper of the printer with this device name as the printer reports it (A4 for the PDF
// target); an invalid size when there is no such printer.
QPageSize printerPaper(const QString& deviceName);

// Hands a finished document, a PDF file, to the system's spooler as one job on `printer` with the
// title `title`; false with `error` set when the spooler refuses it. The file may go once this
// returns.
using Spooler = std::function<bool(const QString& printer, const QString& file, const QString& title, QString* error)>;
// Installs the spooler (an empty function: CUPS); returns the previous one.
Spooler setSpooler(Spooler spooler);
// The title of every job and PDF document.
inline const QString kDocumentTitle = QStringLiteral("VELKOR");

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
  // Draws on `device` (not owned), which must outlive this object; a QPrinter is drawn on as a
  // full page.
  explicit PainterPrinter(QPagedPaintDevice* device, const QFont& font = printFont());
  ~PainterPrinter() override;
  QString DeviceName() const override;
  int Width() const override;
  int Height() const override;
  QPagedPaintDevice* device() const { return device_; }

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
  // Ends the painter; false when the device reported an error.
  bool endPainter();

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  QPagedPaintDevice* device_;
};

// A document on the printer with this device name, on the paper the printer reports: for a system
// printer a temporary PDF file that the spooler gets as one job when the document ends, for the
// PDF target `pdfFile` on A4, written under a temporary name and put in its place when complete.
// A killed or failed document reaches neither the spooler nor `pdfFile`. Null with `error` set
// when the printer is not there.
struct OpenedPrinter {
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

// Keeps the jobs handed to the spooler instead of printing them, while it lives.
class RecordingSpooler {
 public:
  struct Job {
    QString printer, title;
    QByteArray pdf;  // the file's content as it was handed over
  };
  RecordingSpooler();
  ~RecordingSpooler();
  RecordingSpooler(const RecordingSpooler&) = delete;
  RecordingSpooler& operator=(const RecordingSpooler&) = delete;
  const QList<Job>& jobs() const { return jobs_; }
  // Not empty: the spooler refuses every job with this text.
  QString refusal;

 private:
  QList<Job> jobs_;
  Spooler previous_;
};

}  // namespace printer
