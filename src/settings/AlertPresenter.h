// Shows one modal alert and reports which button closed it. The menu's update
// check talks to the user only through this.
#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class AlertPresenter {
public:
    enum class Style { Informational, Warning };

    virtual ~AlertPresenter() = default;
    // Answers the index of the button chosen (an empty list gives one "OK",
    // answering 0), or -1 when the alert was dismissed with Escape.
    virtual QCoro::Task<int> show(Style style, QString text, QString informative, QStringList buttons) = 0;
};
