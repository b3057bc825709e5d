#pragma once

#include <QString>

/// Finds the generation word ("Yrk10") in the server's product name; RetCode::Ok or Failed.
int getSystemGeneration(QString& generation);

/// A server whose generation cannot be told counts as a recent one.
bool isYrk10orHigher();
