// The Printer object: print-position rules, the current printer, QPainter on a paged device, the
// documents of the spooler and the PDF target, and the recording fake.
#include "platform/printer.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFontMetricsF>
#include <QLibrary>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <array>
#include <optional>

#include "platform/printer_file.h"

namespace printer {

namespace {

std::function<SystemPrinters()>& systemSource() {
  static std::function<SystemPrinters()> source;
  return source;
}

std::optional<QString>& chosen() {
  static std::optional<QString> name;
  return name;
}

SystemPrinters systemPrinters() {
  if (systemSource()) return systemSource()();
  SystemPrinters s{QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName(), {}};
  s.paper = [](const QString& name) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull()) return QPageSize();
    const QPageSize paper = info.defaultPageSize();
    return paper.isValid() ? paper : QPageSize(QPageSize::A4);
  };
  return s;
}

// CUPS, bound when first needed: the library is there wherever Qt lists CUPS printers.
struct CupsOption {
  char* name;
  char* value;
};
struct CupsDest {
  char* name;
  char* instance;
  int isDefault;
  int numOptions;
  CupsOption* options;
};

bool cupsSpool(const QString& printer, const QString& file, const QString& title, QString* error) {
  static QLibrary cups(QStringLiteral("cups"), 2);
  using PrintFile = int (*)(const char*, const char*, const char*, int, CupsOption*);
  using GetNamedDest = CupsDest* (*)(void*, const char*, const char*);
  using FreeDests = void (*)(int, CupsDest*);
  using LastError = const char* (*)();
  const auto printFile = reinterpret_cast<PrintFile>(cups.resolve("cupsPrintFile"));
  const auto getNamedDest = reinterpret_cast<GetNamedDest>(cups.resolve("cupsGetNamedDest"));
  const auto freeDests = reinterpret_cast<FreeDests>(cups.resolve("cupsFreeDests"));
  const auto lastError = reinterpret_cast<LastError>(cups.resolve("cupsLastErrorString"));
  if (!printFile) {
    *error = cups.errorString();
    return false;
  }
  // "queue/instance" is the queue with the instance's own settings; a queue alone takes the
  // user's defaults for it. Either way the printer's settings decide paper, sides and copies.
  const qsizetype slash = printer.indexOf(u'/');
  const QByteArray queue = printer.left(slash).toLocal8Bit();
  const QByteArray instance = slash < 0 ? QByteArray() : printer.mid(slash + 1).toLocal8Bit();
  CupsDest* dest = getNamedDest ? getNamedDest(nullptr, queue.constData(), slash < 0 ? nullptr : instance.constData())
                                : nullptr;
  const int job = printFile(queue.constData(), QFile::encodeName(file).constData(), title.toUtf8().constData(),
                            dest ? dest->numOptions : 0, dest ? dest->options : nullptr);
  if (dest && freeDests) freeDests(1, dest);
  if (job == 0) {
    *error = lastError ? QString::fromUtf8(lastError()) : QString();
    return false;
  }
  return true;
}

Spooler& installedSpooler() {
  static Spooler spooler;
  return spooler;
}

const QString kEllipsis = QStringLiteral("…");

}  // namespace

QStringList installedPrinters() {
  QStringList names = systemPrinters().names;
  names.removeAll(kPdfTarget);
  names << kPdfTarget;
  return names;
}

QString currentPrinter() {
  if (!chosen()) {
    const SystemPrinters s = systemPrinters();
    chosen() = !s.defaultName.isEmpty() ? s.defaultName : kPdfTarget;
  }
  return *chosen();
}

void setCurrentPrinter(const QString& deviceName) { chosen() = deviceName; }

void setSystemPrinters(std::function<SystemPrinters()> source) {
  systemSource() = std::move(source);
  chosen().reset();
}

QPageSize printerPaper(const QString& deviceName) {
  if (deviceName == kPdfTarget) return QPageSize(QPageSize::A4);
  const SystemPrinters s = systemPrinters();
  return s.paper ? s.paper(deviceName) : QPageSize();
}

Spooler setSpooler(Spooler spooler) {
  Spooler previous = std::move(installedSpooler());
  installedSpooler() = std::move(spooler);
  return previous;
}

// ---- the print position ------------------------------------------------------------------------

Printer::~Printer() = default;

void Printer::fail(const QString& why) {
  if (!failed_) error_ = why;
  failed_ = true;
}

bool Printer::ready() {
  if (killed_ || ended_ || failed_) return false;
  if (!started_) {
    started_ = true;
    pagePending_ = false;
    if (!begin()) {
      if (!failed_) fail(QStringLiteral("Der Drucker %1 kann nicht drucken.").arg(DeviceName()));
      return false;
    }
    page_ = 1;
    return true;
  }
  if (pagePending_) {
    pagePending_ = false;
    newPage();
    ++page_;
  }
  return !failed_;
}

void Printer::Print(const QString& text) {
  if (!text.isEmpty() && ready()) drawText(CurrentX, CurrentY, text, bold_);
  CurrentX = 0;
  CurrentY += lineHeight(bold_);
}

void Printer::PrintOn(const QString& text) {
  if (text.isEmpty()) return;
  if (ready()) drawText(CurrentX, CurrentY, text, bold_);
  CurrentX += measure(text, bold_);
}

void Printer::Line(int x1, int y1, int x2, int y2) {
  if (ready()) drawLine(x1, y1, x2, y2);
  CurrentX = x2;
  CurrentY = y2;
}

void Printer::Cell(int x, int width, const QString& text, Align align) {
  if (text.isEmpty() || width <= 0) return;
  if (ready()) drawCell(x, CurrentY, width, text, align, bold_);
}

void Printer::setFontSize(double points) {
  if (points <= 0 || points == fontSize_) return;
  fontSize_ = points;
  fontSizeChanged();
}

void Printer::NewPage() {
  CurrentX = 0;
  CurrentY = 0;
  if (started_ && !ended_ && !killed_) pagePending_ = true;
  if (betweenPages) betweenPages();
}

bool Printer::EndDoc() {
  if (killed_) return false;
  if (ended_) return !failed_;
  pagePending_ = false;
  const bool wasStarted = started_ && !failed_;
  ended_ = true;
  if (wasStarted && !end()) fail(QStringLiteral("Der Drucker %1 meldet einen Fehler.").arg(DeviceName()));
  return !failed_;
}

void Printer::KillDoc() {
  if (killed_ || ended_) return;
  if (started_ && !failed_) abort();
  killed_ = true;
}

QString Printer::elided(const QString& text, int width, bool bold) const {
  if (measure(text, bold) <= width) return text;
  // The longest beginning that fits with the ellipsis.
  qsizetype lo = 0, hi = text.size() - 1;
  while (lo < hi) {
    const qsizetype mid = (lo + hi + 1) / 2;
    if (measure(text.left(mid) + kEllipsis, bold) <= width) lo = mid;
    else hi = mid - 1;
  }
  const QString cut = text.left(lo) + kEllipsis;
  return measure(cut, bold) <= width ? cut : QString();
}

// ---- QPainter on a paged device -----------------------------------------------------------------

QFont printFont() {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(10);
  return f;
}

struct PainterPrinter::Impl {
  QPainter painter;
  QFont regular, bold;
  std::optional<QFontMetricsF> fmRegular, fmBold;
  int current = -1;  // font set on the painter: 0 regular, 1 bold
  // Advances of the Latin-1 characters, for texts that certainly fit without laying them out.
  std::array<std::array<qreal, 256>, 2> advance{};
  const QFont& font(bool b) const { return b ? bold : regular; }
  const QFontMetricsF& metrics(bool b) const { return b ? *fmBold : *fmRegular; }
  // The sum of the characters' advances; -1 for a text beyond Latin-1.
  qreal quickWidth(const QString& text, bool b) const {
    qreal w = 0;
    for (QChar c : text) {
      if (c.unicode() > 0xFF) return -1;
      w += advance[b][c.unicode()];
    }
    return w;
  }
  void use(bool b) {
    if (current == int(b)) return;
    painter.setFont(font(b));
    current = int(b);
  }
};

PainterPrinter::PainterPrinter(QPagedPaintDevice* device, const QFont& font)
    : d(std::make_unique<Impl>()), device_(device) {
  d->regular = font;
  d->regular.setBold(false);
  // Text is drawn as it is spelled (no ligatures), so a PDF's text reads back letter for letter.
  d->regular.setStyleStrategy(QFont::PreferNoShaping);
  setFontSize(font.pointSizeF() > 0 ? font.pointSizeF() : 10.0);
  fontSizeChanged();
}

void PainterPrinter::fontSizeChanged() {
  // The page is drawn in twips: the font is sized in them too (a point is 20 twips).
  d->regular.setPixelSize(qRound(FontSize() * 20));
  d->bold = d->regular;
  d->bold.setBold(true);
  d->fmRegular.emplace(d->regular);
  d->fmBold.emplace(d->bold);
  for (int b = 0; b < 2; ++b)
    for (int c = 0; c < 256; ++c) d->advance[b][c] = d->metrics(b).horizontalAdvance(QChar(c));
  d->current = -1;
}

PainterPrinter::~PainterPrinter() {
  if (d->painter.isActive()) d->painter.end();
}

QString PainterPrinter::DeviceName() const {
  const auto* p = dynamic_cast<const QPrinter*>(device_);
  return !p || p->outputFormat() == QPrinter::PdfFormat ? kPdfTarget : p->printerName();
}

namespace {
// The paper in twips, from the size as the paper is defined (A4 in millimetres, Letter in inches),
// so no unit is rounded on the way.
QSize paperTwips(const QPagedPaintDevice& device) {
  const QPageLayout layout = device.pageLayout();
  const QPageSize page = layout.pageSize();
  const QSizeF def = page.definitionSize();
  double perUnit = 20.0;  // points
  switch (page.definitionUnits()) {
    case QPageSize::Millimeter: perUnit = 1440.0 / 25.4; break;
    case QPageSize::Inch: perUnit = 1440.0; break;
    case QPageSize::Pica: perUnit = 240.0; break;
    case QPageSize::Didot: perUnit = 20.0 * 1238.0 / 1157.0; break;
    case QPageSize::Cicero: perUnit = 240.0 * 1238.0 / 1157.0; break;
    default: break;
  }
  QSize twips(qRound(def.width() * perUnit), qRound(def.height() * perUnit));
  if (layout.orientation() == QPageLayout::Landscape) twips.transpose();
  return twips;
}
}  // namespace

int PainterPrinter::Width() const { return paperTwips(*device_).width(); }

int PainterPrinter::Height() const { return paperTwips(*device_).height(); }

bool PainterPrinter::begin() {
  auto* printer = dynamic_cast<QPrinter*>(device_);
  if (printer) printer->setFullPage(true);
  if (!d->painter.begin(device_)) return false;
  const qreal scale = (printer ? printer->resolution() : device_->logicalDpiX()) / 1440.0;
  d->painter.scale(scale, scale);
  d->painter.setPen(QPen(Qt::black, 8));
  d->current = -1;
  return true;
}

void PainterPrinter::drawText(int x, int y, const QString& text, bool bold) {
  d->use(bold);
  d->painter.drawText(QPointF(x, y + d->metrics(bold).ascent()), text);
}

void PainterPrinter::drawCell(int x, int y, int width, const QString& text, Align align, bool bold) {
  d->use(bold);
  const QString shown = elided(text, width, bold);
  if (shown.isEmpty()) return;
  qreal left = x;
  if (align != Align::Left) {
    qreal w = d->quickWidth(shown, bold);
    if (w < 0) w = d->metrics(bold).horizontalAdvance(shown);
    left = align == Align::Right ? x + width - w : x + (width - w) / 2;
  }
  d->painter.drawText(QPointF(left, y + d->metrics(bold).ascent()), shown);
}

void PainterPrinter::drawLine(int x1, int y1, int x2, int y2) { d->painter.drawLine(QPoint(x1, y1), QPoint(x2, y2)); }

void PainterPrinter::newPage() {
  if (!device_->newPage()) fail(QStringLiteral("Der Drucker %1 meldet einen Fehler.").arg(DeviceName()));
}

bool PainterPrinter::endPainter() { return !d->painter.isActive() || d->painter.end(); }

bool PainterPrinter::end() {
  const bool ok = endPainter();
  const auto* printer = dynamic_cast<const QPrinter*>(device_);
  return ok && (!printer || printer->printerState() != QPrinter::Error);
}

void PainterPrinter::abort() {
  if (auto* printer = dynamic_cast<QPrinter*>(device_)) printer->abort();
  endPainter();
}

int PainterPrinter::measure(const QString& text, bool bold) const {
  return qRound(d->metrics(bold).horizontalAdvance(text));
}

int PainterPrinter::lineHeight(bool bold) const { return qRound(d->metrics(bold).lineSpacing()); }

QString PainterPrinter::elided(const QString& text, int width, bool bold) const {
  // Most texts fit by far; the sum of the advances tells so without laying the text out (kerning
  // only ever takes a little off or adds a hair, which the margin covers).
  const qreal quick = d->quickWidth(text, bold);
  if (quick >= 0 && quick <= width * 0.97) return text;
  const QFontMetricsF& fm = d->metrics(bold);
  if (fm.horizontalAdvance(text) <= width) return text;
  return fm.elidedText(text, Qt::ElideRight, width);
}

// ---- documents of the spooler and the PDF target ------------------------------------------------

namespace {

// The PDF file a document is drawn into, and the writer that draws it; made before the painter
// that draws on the writer.
struct PdfOutput {
  PdfOutput(std::unique_ptr<QFileDevice> out, const QPageSize& paper) : file(std::move(out)), writer(file.get()) {
    writer.setResolution(1200);
    writer.setPageSize(paper);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(kDocumentTitle);
    writer.setCreator(kDocumentTitle);
  }
  std::unique_ptr<QFileDevice> file;
  QPdfWriter writer;
};

class DocumentPrinter : private PdfOutput, public PainterPrinter {
 public:
  // `spoolTo` empty: the PDF target, `out` a QSaveFile of the chosen file; else the system
  // printer whose job `out`, a temporary file, becomes.
  DocumentPrinter(std::unique_ptr<QFileDevice> out, const QPageSize& paper, const QString& name, const QString& spoolTo)
      : PdfOutput(std::move(out), paper), PainterPrinter(&writer), name_(name), spoolTo_(spoolTo) {}
  QString DeviceName() const override { return name_; }

 protected:
  bool begin() override {
    if (auto* tmp = qobject_cast<QTemporaryFile*>(file.get())) {
      writeErrorsAtFileSizeLimit();
      if (!tmp->open()) {
        fail(QStringLiteral("Im Ordner %1 kann keine Druckdatei angelegt werden.").arg(QDir::tempPath()));
        return false;
      }
    } else {
      switch (openReplacement(*static_cast<QSaveFile*>(file.get()))) {
        case Opened::Yes: break;
        case Opened::WriteProtected:
          fail(QStringLiteral("Die PDF-Datei %1 ist schreibgeschützt.").arg(file->fileName()));
          return false;
        case Opened::Failed:
          fail(unwritable());
          return false;
      }
    }
    return PainterPrinter::begin();
  }

  bool end() override {
    const bool drawn = PainterPrinter::end();
    if (spoolTo_.isEmpty()) {
      if (drawn && commitReplacement(static_cast<QSaveFile&>(*file))) return true;
      discard();
      fail(unwritable());
      return false;
    }
    // The job goes to the spooler only when its file is complete.
    if (!drawn || !file->flush() || file->error() != QFileDevice::NoError) {
      fail(unwritable());
      discard();
      return false;
    }
    QString why;
    const Spooler& spool = installedSpooler();
    const bool spooled = spool ? spool(spoolTo_, file->fileName(), kDocumentTitle, &why)
                               : cupsSpool(spoolTo_, file->fileName(), kDocumentTitle, &why);
    discard();
    if (!spooled) {
      fail(why.isEmpty() ? QStringLiteral("Der Drucker %1 meldet einen Fehler.").arg(name_)
                         : QStringLiteral("Der Drucker %1 meldet einen Fehler: %2").arg(name_, why));
    }
    return spooled;
  }

  void newPage() override {
    // A disk that is full shows here already; the rest of the document is not drawn then.
    if (!writer.newPage() || file->error() != QFileDevice::NoError) fail(unwritable());
  }

  void abort() override {
    // Nothing of a dropped document is printed: its file goes before it reaches anyone.
    endPainter();
    discard();
  }

 private:
  // Names what the user chose: the PDF file, or the printer whose job could not be written
  // (in the folder for temporary files, where the job waits for the spooler).
  QString unwritable() const {
    if (spoolTo_.isEmpty()) return QStringLiteral("Die PDF-Datei %1 kann nicht geschrieben werden.").arg(file->fileName());
    return QStringLiteral("Die Druckdatei für den Drucker %1 kann im Ordner %2 nicht geschrieben werden.")
        .arg(name_, QFileInfo(file->fileName()).absolutePath());
  }
  void discard() {
    if (auto* save = qobject_cast<QSaveFile*>(file.get())) {
      // The commit after the cancel removes the new file and keeps the chosen one as it was.
      if (!save->isOpen()) return;
      save->cancelWriting();
      save->commit();
    } else if (auto* tmp = qobject_cast<QTemporaryFile*>(file.get())) {
      tmp->close();
      tmp->remove();
    }
  }

  QString name_;
  QString spoolTo_;
};

}  // namespace

OpenedPrinter openPrinter(const QString& deviceName, const QString& pdfFile, QString* error) {
  OpenedPrinter o;
  const QPageSize paper = printerPaper(deviceName);
  if (!paper.isValid()) {
    if (error) *error = QStringLiteral("Der Drucker %1 ist nicht verfügbar.").arg(deviceName);
    return o;
  }
  if (deviceName == kPdfTarget) {
    o.printer = std::make_unique<DocumentPrinter>(std::make_unique<QSaveFile>(pdfFile), paper, deviceName, QString());
  } else {
    auto job = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/velkor-XXXXXX.pdf"));
    o.printer = std::make_unique<DocumentPrinter>(std::move(job), paper, deviceName, deviceName);
  }
  return o;
}

// ---- the recording fake --------------------------------------------------------------------------

RecordingPrinter::RecordingPrinter(int width, int height, const QString& name)
    : name_(name), width_(width), height_(height) {}

bool RecordingPrinter::begin() { return !refuseBegin; }

RecordingPrinter::Op RecordingPrinter::op(Op::Kind kind, int x1, int y1, int x2, int y2) const {
  Op o;
  o.kind = kind;
  o.page = page_;
  o.x1 = x1;
  o.y1 = y1;
  o.x2 = x2;
  o.y2 = y2;
  return o;
}

void RecordingPrinter::drawText(int x, int y, const QString& text, bool bold) {
  Op o = op(Op::Text, x, y);
  o.text = text;
  o.bold = bold;
  ops_ << o;
}

void RecordingPrinter::drawCell(int x, int y, int width, const QString& text, Align align, bool bold) {
  Op o = op(Op::Cell, x, y, width);
  o.text = elided(text, width, bold);
  o.bold = bold;
  o.align = align;
  ops_ << o;
}

void RecordingPrinter::drawLine(int x1, int y1, int x2, int y2) { ops_ << op(Op::Line, x1, y1, x2, y2); }

void RecordingPrinter::newPage() {
  ++page_;
  ops_ << op(Op::NewPage);
}

bool RecordingPrinter::end() {
  ops_ << op(Op::End);
  return true;
}

void RecordingPrinter::abort() {
  ops_ << op(Op::Kill);
}

RecordingSpooler::RecordingSpooler() {
  previous_ = setSpooler([this](const QString& printer, const QString& file, const QString& title, QString* error) {
    QFile f(file);
    jobs_ << Job{printer, title, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray()};
    if (!refusal.isEmpty()) *error = refusal;
    return refusal.isEmpty();
  });
}

RecordingSpooler::~RecordingSpooler() { setSpooler(std::move(previous_)); }

}  // namespace printer
