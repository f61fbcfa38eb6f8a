#pragma once

#include <QWidget>

class QTableWidget;

// The console page "客户列表" with its navigation tab "客户管理": the filter
// fields, the customer grid and the customer card. The page is laid out only:
// nothing on it reads or writes the customer table, its buttons do nothing, and
// the grid and the card stay empty.
class CustomerPage : public QWidget {
    Q_OBJECT
public:
    explicit CustomerPage(QWidget *parent = nullptr);

    // Puts the filter fields and the search button into the navigation tab "客户管理".
    void buildNavigation(QWidget *tab);

    QTableWidget *grid() const { return m_grid; }

private:
    QTableWidget *m_grid;
};
