// The yardstick of the start-up and memory benchmarks: the barest Qt 6 window that paints one rectangle, at
// Zuno's default window size. It runs until it is closed.

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

namespace {

class Yardstick final : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), height()), QColor(24, 24, 24));
    painter.fillRect(QRect(40, 40, 320, 180), QColor(220, 60, 60));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  Yardstick window;
  window.setTitle("yardstick");
  window.resize(1280, 800);
  window.show();
  return QGuiApplication::exec();
}
