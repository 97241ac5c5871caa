#pragma once
#include <QWidget>

// A widget of the program that a form lower down must not name.
class AppWidget : public QWidget {
 public:
  using QWidget::QWidget;
};
