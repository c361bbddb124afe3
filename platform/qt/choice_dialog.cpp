#include "platform/qt/choice_dialog.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/qt/qt_text.h"

namespace korvalis {

int RunChoiceDialog(const std::string& text, const std::string& leftCaption, const std::string& rightCaption,
                    int preselected, int, int) {
  QMessageBox box;
  box.setText(ToQString(text));
  QPushButton* left = leftCaption.empty() ? nullptr : box.addButton(ToQString(leftCaption), QMessageBox::AcceptRole);
  QPushButton* right = box.addButton(ToQString(rightCaption), QMessageBox::RejectRole);
  box.setDefaultButton(preselected == 0 && left != nullptr ? left : right);
  box.exec();
  if (box.clickedButton() == nullptr) return 255;
  return box.clickedButton() == left ? 0 : 1;
}

}  // namespace korvalis
