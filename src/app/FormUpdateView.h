#pragma once

// How the update worker reaches the Qt window: the session's GUI-thread view, woken by
// a queued call to the window's applyQueuedWorkerChanges slot. The call names a slot
// and carries no data, so a window destroyed first simply drops it. The window draws.

#include "GuiThreadUpdateView.h"

class TForm1;

class FormUpdateView final : public GuiThreadUpdateView
{
  public:
    explicit FormUpdateView(TForm1& form);

  private:
    bool onGuiThread() const override;
    void wakeGuiThread() override;

    TForm1& form;
};
