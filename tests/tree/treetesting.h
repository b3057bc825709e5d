/*
 * Provides a sample tree, its exact JSON and a null-tolerant way to print a tree; the sample and
 * its text must be changed together.
 */
#pragma once

#include "hintent.h"

#include <gmock/gmock.h>

#include <ostream>

/// A tree with a member of each of the ten kinds.
inline CHIntent treeOfEveryKind()
{
    CHIntent leaf("Leaf");
    leaf.amm("n", 1);

    CHIntent tree("Tree");
    tree.amm("bool", true);
    tree.amm("integer", 42);
    tree.amm("double", 0.5);
    tree.amm("string", "a <b> é");
    tree.amm("node", &leaf);
    tree.amm("bools", QList<bool>{true, false});
    tree.amm("integers", QList<qlonglong>{-1, 5000000000});
    tree.amm("doubles", QList<double>{1.5, 1234567.125});
    tree.amm("strings", QStringList{"x", ""});
    tree.amm("nodes", HIntentList());
    tree.append("nodes", &leaf);
    // The node stored earlier is a copy, so the list ends up with n as 1 and then 2.
    leaf.amm("n", 2);
    tree.append("nodes", &leaf);
    return tree;
}

// Members appear sorted by name, not in the order they were added.
inline const QString JsonOfEveryKind =
    R"({"bool":true,"bools":[true,false],"double":0.5,"doubles":[1.5,1234567.125],"integer":42,)"
    R"("integers":[-1,5000000000],"node":{"n":1},"nodes":[{"n":1},{"n":2}],"string":"a <b> é",)"
    R"("strings":["x",""]})";

inline QString jsonOf(const HSharedPtr& tree)
{
    return tree ? tree->toJsonFromHIntent() : "no tree";
}
