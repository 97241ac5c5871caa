#pragma once
// The table view's grid: a QTableView whose paints can be wrapped, so that the rows one paint
// reads are read together.
#include <QTableView>
#include <functional>

class VehicleGrid : public QTableView {
 public:
  using QTableView::QTableView;
  // Called with each paint of the cells; it must run the paint it is given once.
  std::function<void(const std::function<void()>& paint)> aroundPaint;

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (aroundPaint) aroundPaint([&] { QTableView::paintEvent(e); });
    else QTableView::paintEvent(e);
  }
};
