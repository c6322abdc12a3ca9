#pragma once
// The process's one transition manager: names the effect every new slide transition starts with.

#include <QString>

class QVTransitionMgr {
public:
    // Made on first use; thread-safe.
    static QVTransitionMgr* shareTransitionMgr();
    // The first name of the menu ("Fade"); a null string when the list is empty.
    QString defaultTransitionID() const;

private:
    QVTransitionMgr() = default;
};
