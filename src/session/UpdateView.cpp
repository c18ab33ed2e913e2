/*
 * Holds the one registered view behind a mutex and hands each caller its own shared reference to
 * it. With no view registered, every caller gets the same NoView, which drops every change, so
 * updateView never returns null.
 */
#include "UpdateView.h"

#include <mutex>

namespace
{

// Only the four required changes are overridden here; the detail hooks keep the base class's empty
// defaults.
class NoView final : public UpdateView
{
  public:
    void setProgressPosition(int) override {}
    void setStatusText(const std::string&) override {}
    void showMessageAndWait(const std::string&) override {}
    void unlockStartAndPortList() override {}
};

struct ViewRegistry {
    std::mutex mutex;
    std::shared_ptr<UpdateView> view;
};

// Never destroyed: a worker may still ask for the view while the process exits.
ViewRegistry& registry()
{
    static ViewRegistry* const instance = new ViewRegistry;
    return *instance;
}

} // namespace

void setUpdateView(std::shared_ptr<UpdateView> view)
{
    ViewRegistry& views = registry();
    std::lock_guard<std::mutex> lock(views.mutex);
    views.view = std::move(view);
}

std::shared_ptr<UpdateView> updateView()
{
    ViewRegistry& views = registry();
    {
        std::lock_guard<std::mutex> lock(views.mutex);
        if (views.view)
            return views.view;
    }
    // Built on first use and never freed, like the registry, so a worker that still asks for the
    // view while the process exits finds it alive.
    static const std::shared_ptr<UpdateView>* const nowhere =
        new std::shared_ptr<UpdateView>(std::make_shared<NoView>());
    return *nowhere;
}
