#pragma once

/// Hands the audit log to the logger. main() calls it once, before the first event or flush.
void installAuditLog();
