#pragma once

// The window's side of an update attempt: every change the worker asks for is carried
// over to the GUI thread as a queued call, so they reach the controls in the order
// the worker made them and the worker never touches a widget itself.

#include <functional>

#include "UpdateView.h"

class TForm1;

class FormUpdateView : public UpdateView
{
  public:
    explicit FormUpdateView(TForm1& form);

    void setProgressPosition(int position) override;
    void setStatusText(const std::string& text) override;
    void showMessageAndWait(const std::string& text) override;
    void enableStart() override;
    void enablePortList() override;

  private:
    // Runs the change on the GUI thread: at once when called there, else queued.
    void post(std::function<void()> change);

    TForm1& form;
};
