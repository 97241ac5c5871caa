#pragma once
class QWidget;
void box(QWidget* parent);
