#pragma once
// The master's own modal choice dialog: a borderless dark window with a large
// two-coloured message and one or two choices drawn as flat panels.
#include <QColor>
#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <string>

class QLabel;

namespace korvalis {

// A Windows colour value ($00BBGGRR) as a Qt colour.
QColor FromWindowsColor(std::uint32_t bgr);

class TBVMessageDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t ShapeColor = 0x393728;           // dark grey-blue
  static constexpr std::uint32_t ShadowColor = 0x01A8F8;          // orange copy of the message
  static constexpr std::uint32_t SelectedFontColor = 0x00FDD180;  // light blue
  static constexpr std::uint32_t UnselectedFontColor = 0x0093969C;  // grey
  static constexpr int ClientWidth = 372;

  explicit TBVMessageDlg(QWidget* parent = nullptr);

  // Set by the caller before the dialog is shown (latin-1 texts).
  std::string MessageText;
  std::string LeftCaption;   // empty: no left choice
  std::string RightCaption;
  std::uint8_t Selection = 1;  // 0 left, 1 right; the chosen one on exit
  std::uint16_t LastKey = 0;   // Windows key code of the last key (0 after a click)
  int CenterX = 0;             // below 1: centre of the screen
  int CenterY = 0;

  // Upper-cased first character of each caption; 0 = none.
  char LeftHotkey = 0;
  char RightHotkey = 0;

  // 255 after Esc, else Selection.
  int ChoiceResult() const { return LastKey == 27 ? 255 : Selection; }

  QWidget* Shape1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* panelleft = nullptr;
  QLabel* panelright = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void ShowSelection();
  void Choose(int panel);

  bool dragging_ = false;
  QPoint dragOffset_;
};

// The most recent dialog while it is open; null once it is released.
extern QPointer<TBVMessageDlg> BVMessageDlg;

// Shows the dialog modally: 0 left, 1 right, 255 Esc. Works before any other
// window of the program exists.
int RunChoiceDialog(const std::string& text, const std::string& leftCaption, const std::string& rightCaption,
                    int preselected, int centerX, int centerY);

}  // namespace korvalis
