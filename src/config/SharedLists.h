// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

namespace qp::config {

// A list that is written back at shutdown only when something changed it during the run.
struct TrackedList {
    QStringList lines;
    bool changed = false;

    void add(const QString& line) {
        lines.append(line);
        changed = true;
    }
    bool removeAll(const QString& line) {
        const bool removed = lines.removeAll(line) > 0;
        changed = changed || removed;
        return removed;
    }
};

// The lists read once after log-on and kept for the whole run.
struct SharedLists {
    TrackedList whiteList;      // b0.ini
    TrackedList blackList;      // b1.ini
    TrackedList imageAllowList; // b2.ini
    TrackedList validatedKeys;  // b10.ini
    QStringList spamWords;      // b11.ini
    QStringList notSpamWords;   // b12.ini
    QStringList forwardRules;   // b13.ini
};

} // namespace qp::config
