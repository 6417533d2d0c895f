#include "FocusChain.h"

#include <QList>
#include <QWidget>

namespace {

bool takesFocus(const QWidget *w)
{
    return w->focusPolicy() != Qt::NoFocus && !w->focusProxy();
}

// Whether w lies inside one of the controls already taken: a compound control (a spin box's edit, a
// tree's viewport) moves with it.
bool insideOneOf(const QWidget *w, const QList<QWidget *> &controls)
{
    for (const QWidget *c : controls) {
        if (c->isAncestorOf(w))
            return true;
    }
    return false;
}

} // namespace

void JoinFocusChainWherePageStands(QWidget *page)
{
    QList<QWidget *> controls;
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && takesFocus(w) && !insideOneOf(w, controls))
            controls << w;
    }
    QWidget *before = nullptr;
    for (QWidget *w = page->previousInFocusChain(); w && w != page; w = w->previousInFocusChain()) {
        if (!page->isAncestorOf(w) && takesFocus(w)) {
            before = w;
            break;
        }
    }
    if (!before)
        return;
    for (QWidget *control : controls) {
        QWidget::setTabOrder(before, control);
        before = control;
    }
}
