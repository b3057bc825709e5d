#pragma once

#include <QString>

/// Prints a message of the tree or its database on the console. Member and class names, search
/// conditions and SQLite's own texts in it may quote what Wexo sent, so control characters are replaced
/// there as everywhere on the console.
void printStoreMessage(const QString& text);
