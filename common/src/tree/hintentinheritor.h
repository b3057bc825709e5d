#pragma once

#include "hintent.h"

/// The base of every node class: a node that keeps its class when it is copied into a tree.
class CHIntentInheritor : public CHIntent
{
public:
    using CHIntent::CHIntent;
    using CHIntent::operator=;
    CHIntentInheritor() = default;
    explicit CHIntentInheritor(const CHIntent& source) : CHIntent(source) {}

    CHIntent* clone() const override = 0;
    CHIntent* instance() const override = 0;
};

/// Implements a node class `Node`, which derives from this and declares its `ClassName`.
/// Any tree can be copied or assigned into such a node, which then takes the tree's name too.
template <typename Node>
class CNodeClass : public CHIntentInheritor
{
public:
    using CHIntentInheritor::operator=;
    CNodeClass() : CHIntentInheritor(QString(Node::ClassName)) {}
    explicit CNodeClass(const CHIntent& source) : CHIntentInheritor(source) {}

    CHIntent* clone() const override { return new Node(static_cast<const Node&>(*this)); }
    CHIntent* instance() const override { return new Node; }
};

/// A static object of this type registers the node class `Node` before main() runs.
template <typename Node>
class CRegisterHelper
{
public:
    explicit CRegisterHelper(const QString& name) { CHIntent::registerClass(name, HSharedPtr(new Node)); }
};
