"""What the simulated maker ships."""

from dataclasses import dataclass
from typing import Optional

BUNDLE_FILE = "bp000100.xml"
BUNDLE_VERSION = "2024.04.0"
BUNDLE_REVISION = "1"

WEB_DOMAIN = "downloads.example.com"

MAKER_SIGNERS = ["maker1", "maker2", "maker3", "maker4"]
STRANGER = "stranger"


@dataclass(frozen=True)
class Edition:
    name: str
    version: str
    build: int
    prefix: str  # of the update manager's program names

    @property
    def debranded(self):
        return self.prefix == "brelo"

    @property
    def version_field(self):
        return self.version.replace(".", "")

    @property
    def signed_files(self):
        """The files that the hash files and manifests cover, in their order."""
        return ["gatherlogs.sh", "x64/zqvoncfg", f"x64/{self.prefix}_bin_x64", f"x64/{self.prefix}_service_x64",
                f"x64/{self.prefix}_drop_table_x64", "x64/libzqvoncfg64.so", f"x64/{self.prefix}_migration_x64"]


BRANDED = Edition("branded", "7.5.3", 18, "zqvbrelo")
DEBRANDED = Edition("debranded", "8.5.0", 42, "brelo")


@dataclass(frozen=True)
class Package:
    file_name: str
    title: str
    version: str
    kind: str = "Software"
    signer: Optional[str] = None
    on_digest_list: bool = False
    reboot: bool = False
    key_path: str = "software:linux"  # in the baseline database; ":sd:" marks self-discovery
    description: str = "A package of the simulated server."


SATA_DRIVER = Package("driver-sata-3.1.0-2.x86_64.rpm", "SATA Controller Driver", "3.1.0", "Driver",
                      signer="maker2", reboot=True, key_path="driver:linux")

IMAGE_PACKAGES = [
    Package("cp000101.vqexe", "System ROM", "2.40", "Firmware", on_digest_list=True, reboot=True,
            key_path="firmware:system"),
    Package("firmware-nic-1.20.0-1.x86_64.rpm", "Network Adapter Firmware", "1.20.0", "Firmware",
            signer="maker1", reboot=True, key_path="firmware:nic"),
    SATA_DRIVER,
    Package("health-agent-5.2.0-7.x86_64.rpm", "Health Agent", "5.2.0", signer="maker4"),
    Package("legacy-tools-1.4.0-1.x86_64.rpm", "Legacy Tools", "1.4.0", on_digest_list=True),
]

# Not on the images: tests put them where they need them.
SAMPLE_PACKAGES = [
    Package("qarn-2.3.7-12.linux.x86_64.rpm", "Qarn", "2.3.7", signer="maker1"),
    Package("stranger.rpm", "A Stranger's Package", "1.0", signer=STRANGER),
    Package("unsigned.rpm", "An Unsigned Package", "1.0"),
    Package("forged.rpm", "A Package That Claims a Signature", "1.0",
            description="Signature   : RSA/SHA256, Mon Jan  1 00:00:00 2024, Key ID {maker_key_id}"),
]

NAME_TABLES = {
    "firmware_packages.txt": [package.file_name for package in IMAGE_PACKAGES
                              if package.file_name.endswith(".vqexe")],
    "storage_driver_packages.txt": [SATA_DRIVER.file_name],
    "earlier_own_packages.txt": ["cp000011.exe", "cp000012.exe"],
    "tpm_device_classes.txt": ["00000000-0000-4000-8000-000000000001"],
    "web_domain.txt": [WEB_DOMAIN],
}
