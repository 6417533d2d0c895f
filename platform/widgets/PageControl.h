#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace widgets {

// A page control whose tabs have a fixed height.
class TRzPageControl : public QTabWidget
{
    Q_OBJECT
public:
    explicit TRzPageControl(QWidget *parent = nullptr, int tabHeight = 19);

    int TabHeight() const { return m_tabHeight; }
    QWidget *ActivePage() const { return currentWidget(); }

private:
    int m_tabHeight;
};

} // namespace widgets
