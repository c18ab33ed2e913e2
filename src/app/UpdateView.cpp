/*
 * Keeps the one registered UpdateView in an atomic pointer, so a worker thread reads what the
 * window thread stored, and picks a text by Language.
 */
#include "UpdateView.h"

#include <atomic>

#include "Multilang.h"

namespace {
std::atomic<UpdateView*> registeredView{nullptr};
}

void setUpdateView(UpdateView* view) { registeredView.store(view); }

UpdateView* updateView() { return registeredView.load(); }

const char* chooseText(const char* english, const char* chinese)
{
    switch (Language) {
    case 0:
        return english;
    case 1:
        return chinese;
    default:
        // Any Language other than 0 or 1 gives a null pointer, so a caller must not pass the
        // result on unchecked.
        return nullptr;
    }
}
