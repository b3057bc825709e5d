#!/usr/bin/env python3
"""generate.py FOLDER: plays the maker, with throw-away keys. FOLDER receives

private/   the private keys, kept from build to build
data/      the maker's data for Qarn's build (doc/maker-data.md)
images/    branded.iso/ and debranded.iso/, the two editions of a service pack, as folders
samples/   packages that are not on the images, and in stranger-keys/ the stranger's public key
"""

import hashlib
import shutil
import sqlite3
import sys
from contextlib import closing
from pathlib import Path
from xml.etree import ElementTree

import catalogue
from signing import Keyring, RsaKey

SOURCES = Path(__file__).resolve().parent

RPM_RECIPE = """\
Name: {name}
Version: {version}
Release: 1
Summary: {title}
License: none
BuildArch: noarch

%description
{description}

%files
"""


def write(path, content, executable=False):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content if isinstance(content, bytes) else content.encode())
    path.chmod(0o755 if executable else 0o644)


def write_lines(path, lines):
    write(path, "".join(f"{line}\n" for line in lines))


def write_filler(folder, names):
    """Files that Qarn copies and checks but never looks into."""
    for name in names:
        write(folder / name, f"{name} of the simulated service pack\n")


def digest_listing(folder, names):
    """What sha512sum prints for the files."""
    return "".join(f"{hashlib.sha512((folder / name).read_bytes()).hexdigest()}  {name}\n" for name in names)


class Maker:
    def __init__(self, output, keyring):
        self.output = output
        self.keyring = keyring
        self.legacy_key = RsaKey(output / "private/legacy.pem")
        self.current_key = RsaKey(output / "private/current.pem")
        self.gpg_keys = {owner: keyring.key(owner) for owner in [*catalogue.MAKER_SIGNERS, catalogue.STRANGER]}
        self.packages = keyring.home / "packages"

    def make_all(self):
        for package in catalogue.IMAGE_PACKAGES + catalogue.SAMPLE_PACKAGES:
            self.make_package(package)
        for edition in (catalogue.BRANDED, catalogue.DEBRANDED):
            self.make_image(edition)
        self.make_samples(self.output / "samples")
        self.make_data(self.output / "data")

    def package_folder(self, edition):
        return self.output / f"images/{edition.name}.iso/packages"

    def make_package(self, package):
        path = self.packages / package.file_name
        # The update manager learns what it installs from the package itself.
        facts = f"type: {package.kind}\nreboot: {'yes' if package.reboot else 'no'}\n"
        if path.suffix != ".rpm":
            write(path, f"name: {package.title}\nversion: {package.version}\n{facts}")
            return

        description = package.description.format(maker_key_id=self.gpg_keys["maker1"].long_id.lower())
        recipe = self.keyring.home / "package.rpmbuild"
        write(recipe, RPM_RECIPE.format(name=path.name.split(".")[0], version=package.version, title=package.title,
                                      description=f"{description}\n{facts}"))
        self.keyring.run("rpmbuild", "-bb", "--nodeps", "--define", f"_rpmdir {self.packages}",
                         "--define", f"_rpmfilename {path.name}", "--define", "_buildhost maker", recipe)
        if package.signer:
            self.keyring.sign_rpm(path, self.gpg_keys[package.signer])

    def make_image(self, edition):
        folder = self.package_folder(edition)
        write_update_manager(folder, edition, self.current_key)
        self.sign_update_manager(folder, edition)
        write_bundle_file(folder / catalogue.BUNDLE_FILE)
        write_baseline_database(folder / "db/BaselineDB.pdb")
        for package in catalogue.IMAGE_PACKAGES:
            path = Path(shutil.copy(self.packages / package.file_name, folder))
            if edition.debranded:
                write(path.with_suffix(".compsig"), self.current_key.compsig(path))

    def sign_update_manager(self, folder, edition):
        listing = digest_listing(folder, edition.signed_files)
        hash_files = {"brelo_linux64.hash": f"{hashlib.sha512(listing.encode()).hexdigest()}  -\n"}
        if edition.debranded:
            hash_files["brelo_aggr_linux64.hash"] = listing

        key = self.current_key if edition.debranded else self.legacy_key
        for name, content in hash_files.items():
            path = folder / "assets/signature" / name
            write(path, content)
            write(path.with_suffix(".compsig"), key.compsig(path))

    def make_samples(self, folder):
        stranger = self.gpg_keys[catalogue.STRANGER]
        write(folder / "stranger-keys" / stranger.file_name, stranger.armoured)
        for package in catalogue.SAMPLE_PACKAGES:
            shutil.copy(self.packages / package.file_name, folder)

    def make_data(self, folder):
        write(folder / "brelo_legacy_key.pem", self.legacy_key.pkcs1_public_key())
        write(folder / "brelo_key.pem", self.current_key.public_key_and_request())

        branded = catalogue.BRANDED
        write(folder / f"brelo{branded.version_field}.sha512",
              digest_listing(self.package_folder(branded), branded.signed_files))

        packages = catalogue.IMAGE_PACKAGES + catalogue.SAMPLE_PACKAGES
        listed = [package.file_name for package in packages if package.on_digest_list]
        write(folder / "unsigned_components.sha512", digest_listing(self.packages, listed))

        keys = [self.gpg_keys[owner] for owner in catalogue.MAKER_SIGNERS]
        write_lines(folder / "signing_keys.txt", [key.rpm_name for key in keys])
        for key in keys:
            write(folder / key.file_name, key.armoured)

        for name, entries in catalogue.NAME_TABLES.items():
            write_lines(folder / name, entries)


def write_update_manager(folder, edition, package_key):
    write_filler(folder, edition.signed_files)
    write_filler(folder, [f"{edition.prefix}{edition.version_field}_b{edition.build}.txt", "vandi_cn.qm",
                          "vandi_en.qm", "vandi_ja.qm", "masterdependency.xml", "platformdependency.xml"])
    if edition.debranded:
        write_filler(folder / "x64/rest", ["wexorest_qolt.so", "wexorest", "wexorest.conf", "redfish.conf"])
        write_filler(folder / "x64/qoltdriver", ["qolt.ko"])

    program = (SOURCES / "updatemanager.py").read_text()
    for name, value in {"VERSION": edition.version, "PREFIX": edition.prefix, "WEB_DOMAIN": catalogue.WEB_DOMAIN,
                        "PUBLIC_KEY": package_key.public_key().decode()}.items():
        program = program.replace(f"@{name}@", value)
    write(folder / f"x64/{edition.prefix}_bin_x64", program, executable=True)
    write(folder / "gatherlogs.sh", (SOURCES / "gatherlogs.sh").read_bytes(), executable=True)


def write_bundle_file(path):
    bundle = ElementTree.Element("bundle")
    ElementTree.SubElement(bundle, "version", value=catalogue.BUNDLE_VERSION, revision=catalogue.BUNDLE_REVISION)
    contents = ElementTree.SubElement(bundle, "contents")
    for package in catalogue.IMAGE_PACKAGES:
        ElementTree.SubElement(contents, "package", filename=package.file_name, name=package.title,
                               version=package.version, type=package.kind,
                               reboot="Yes" if package.reboot else "No")
    ElementTree.indent(bundle)
    write(path, ElementTree.tostring(bundle, encoding="UTF-8", xml_declaration=True) + b"\n")


def write_baseline_database(path):
    path.parent.mkdir()
    with closing(sqlite3.connect(path)) as database, database:
        database.execute("CREATE TABLE CComponent (h_id_h_LONGLONG INTEGER PRIMARY KEY,"
                         " component_file_name_h_STRING TEXT)")
        database.execute("CREATE TABLE CSWKey (attachable_id_h_LONGLONG INTEGER,"
                         " sw_key_expected_path_h_STRING TEXT)")
        for row, package in enumerate(catalogue.IMAGE_PACKAGES, start=1):
            database.execute("INSERT INTO CComponent VALUES (?, ?)", (row, package.file_name))
            database.execute("INSERT INTO CSWKey VALUES (?, ?)", (row, package.key_path))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    output = Path(sys.argv[1]).resolve()
    (output / "private").mkdir(mode=0o700, parents=True, exist_ok=True)
    for name in ("data", "images", "samples"):
        shutil.rmtree(output / name, ignore_errors=True)
    with Keyring(output / "private") as keyring:
        Maker(output, keyring).make_all()


if __name__ == "__main__":
    main()
