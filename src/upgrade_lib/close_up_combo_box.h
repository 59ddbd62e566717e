#pragma once
// A list box that reports when the user closes its drop-down list, however it was closed
// (an entry chosen, Esc, a click elsewhere). QComboBox has no such signal: `activated` also
// comes from the mouse wheel over a closed list and not at all when the list is dismissed.
#include <QComboBox>
#include <functional>

namespace tolvane::upgrade {

class CloseUpComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;

    void setOnCloseUp(std::function<void()> handler) { onCloseUp_ = std::move(handler); }

    void showPopup() override {
        QComboBox::showPopup();
        open_ = true;
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (!open_)
            return;
        open_ = false;
        // The chosen entry becomes current only after the list has been hidden.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onCloseUp_)
                    onCloseUp_();
            },
            Qt::QueuedConnection);
    }

  private:
    std::function<void()> onCloseUp_;
    bool open_ = false;
};

} // namespace tolvane::upgrade
