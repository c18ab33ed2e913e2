#pragma once

// How the update worker reaches the Qt window: the session's GUI-thread view, woken by
// a queued call to the window's applyQueuedWorkerChanges slot. The call names a slot
// and carries no data, so a window destroyed first simply drops it.

#include "GuiThreadUpdateView.h"

class TForm1;

class FormUpdateView final : public GuiThreadUpdateView
{
  public:
    explicit FormUpdateView(TForm1& form);

  private:
    bool onGuiThread() const override;
    void wakeGuiThread() override;
    void drawProgressPosition(int position) override;
    void drawStatusText(const std::string& text) override;
    void showMessage(const std::string& text) override;
    void drawStartEnabled() override;
    void drawPortListEnabled() override;

    TForm1& form;
};
