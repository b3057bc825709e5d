#pragma once

#include "logmatcher.h"
#include "naxointerface.h"
#include "productlog.h"
#include "simnamespaces.h"
#include "zqvbreloadapter.h"

#include <memory>

/// A staging directory with one edition of the simulated service pack, and an adapter for it.
class BreloTest : public LoggingTest
{
protected:
    enum Edition { Branded, Debranded };

    static inline const std::string Staging = "/var/tmp/qarn/staging dir";
    static inline const QString StagingDir = QString::fromStdString(Staging);
    static constexpr int AmpleTimeMs = 120'000;

    BreloTest()
    {
        EXPECT_EQ(CGlobal::setupCryptoLibraryFunctions(), 0);
        CGlobal::g_qarnBinDir.setPath("/opt/qarn/bin");
    }

    void use(Edition edition)
    {
        m_edition = edition;
        const std::string image = edition == Branded ? "branded.iso" : "debranded.iso";
        sim::shell("rm -rf " + sim::quote(Staging) + " && cp -RL /srv/images/" + image + "/packages "
                   + sim::quote(Staging));
        renew();
    }

    /// As each command begins: with a new adapter.
    void renew(bool specialMode = false)
    {
        brelo = std::make_unique<CZQVBRELOAdapter>(StagingDir, StagingDir, interface, adapter, specialMode,
                                                   m_edition == Debranded);
    }

    static void steer(const std::string& lines) { sim::writeFile("/sim/run/update-manager", lines); }

    void setSettings(const std::string& json)
    {
        sim::patch(sim::SettingsUri, json);
        interface.unInitialize(ZQVTOOLS_SETTINGS_NS);
    }

    int stage(int timeoutMs = AmpleTimeMs) { return brelo->stage(components, ownFound, ownFile, timeoutMs); }

    /// What the update manager was last given: "operation", "arguments", "root" and "input".
    static Json::Value lastRun()
    {
        return sim::parseJson(sim::shell("tail -n 1 /var/log/update-manager.log"));
    }

    /// One member of each node.
    static std::vector<std::string> column(const HIntentList& nodes, const QString& member)
    {
        std::vector<std::string> texts;
        for (const HSharedPtr& node : nodes)
            texts.push_back(node->text(member).toStdString());
        return texts;
    }

    std::vector<std::string> records(const QString& member) const
    {
        return column(inventory.children("ComponentInventory"), member);
    }

    std::string nodeStatus() const { return inventory.text("NodeStatus").toStdString(); }

    CNAXOAdapter adapter{"/opt/qarn/bin", /*zenthraMode=*/false, /*yrk10OrHigher=*/true};
    CNAXOInterface interface {
        adapter, /*zenthraMode=*/false
    };
    std::unique_ptr<CZQVBRELOAdapter> brelo;
    CZQVToolsSystemInventoryNS inventory;
    HIntentList components;
    bool ownFound = false;
    QString ownFile;

private:
    Edition m_edition = Branded;
};
