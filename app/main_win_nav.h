#pragma once
// The record navigator of the record form (`Data1` on screen): first, previous, next and last
// buttons around a caption that tells the position ("Satz  1 von  12", "neuer Satz", "keine Daten").
// The record set behind it is the data control of the same name (records/VehicleDb.h).
#include <QFrame>

class QLabel;
class QToolButton;

class RecordNavigator : public QFrame {
  Q_OBJECT
 public:
  explicit RecordNavigator(QWidget* parent = nullptr);

  QString caption() const;
  void setCaption(const QString& text);
  // The four move buttons; off while moving is not possible.
  void setMovesEnabled(bool on);

  QToolButton* btnFirst() const { return first_; }
  QToolButton* btnPrevious() const { return previous_; }
  QToolButton* btnNext() const { return next_; }
  QToolButton* btnLast() const { return last_; }

 signals:
  void moveFirst();
  void movePrevious();
  void moveNext();
  void moveLast();

 private:
  // One move by a button (held down: one of its repeats).
  void step(QToolButton* button, void (RecordNavigator::*move)());
  QToolButton *first_, *previous_, *next_, *last_;
  QLabel* caption_;
  bool moving_ = false;
};
