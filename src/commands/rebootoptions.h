#pragma once

class CNAXOInterface;

/// Unless their Action is "IfNeeded" or "No" already, makes the RebootOptions of Settings ask for a reboot
/// if needed, with the default delay and message. False, with nothing written, when they cannot be read.
bool resetRebootOptions(CNAXOInterface& naxoInterface);
