#include "PageControl.h"

namespace widgets {

namespace {

class FixedHeightTabBar : public QTabBar
{
public:
    FixedHeightTabBar(int height, QWidget *parent)
        : QTabBar(parent)
        , m_height(height)
    {
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        size.setHeight(m_height);
        return size;
    }

private:
    int m_height;
};

} // namespace

TRzPageControl::TRzPageControl(QWidget *parent, int tabHeight)
    : QTabWidget(parent)
    , m_tabHeight(tabHeight)
{
    setTabBar(new FixedHeightTabBar(tabHeight, this));
}

} // namespace widgets
