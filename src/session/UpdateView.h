#pragma once

#include <memory>
#include <string>

// What an update attempt may change in the window. The worker runs on its own
// thread and reaches the window only through this interface; the Qt window
// carries every call over to the GUI thread, in the order the calls were made.
class UpdateView
{
  public:
    virtual ~UpdateView() = default;
    virtual void setProgressPosition(int position) = 0;
    virtual void setStatusText(const std::string& text) = 0;
    // Returns only when the user has closed the box.
    virtual void showMessageAndWait(const std::string& text) = 0;
    virtual void enableStart() = 0;
    virtual void enablePortList() = 0;
};

// The window that the worker and the progress reports talk to. Each caller holds its
// own reference while it uses the view, so a view that is unregistered meanwhile is
// never destroyed under it. Without a registered view, changes go nowhere.
void setUpdateView(std::shared_ptr<UpdateView> view);
std::shared_ptr<UpdateView> updateView(); // never null
