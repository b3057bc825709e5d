"""Throw-away keys, and signatures made with them by openssl, gpg and rpmsign."""

import base64
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path


def run(*command, **options):
    """Returns the command's standard output; its chatter is shown only when it fails."""
    result = subprocess.run([str(word) for word in command], capture_output=True, **options)
    if result.returncode != 0:
        raise SystemExit(f"{command[0]} failed:\n{(result.stdout + result.stderr).decode()}")
    return result.stdout


class RsaKey:
    """A key that signs the update manager's hash files. It is kept in its file from build to build."""

    def __init__(self, path):
        self.path = path
        if not path.exists():
            path.write_bytes(run("openssl", "genrsa", "2048"))

    def pkcs1_public_key(self):
        return run("openssl", "rsa", "-in", self.path, "-RSAPublicKey_out").replace(b"\n", b"\r\n")

    def public_key(self):
        return run("openssl", "rsa", "-in", self.path, "-pubout")

    def public_key_and_request(self):
        request = run("openssl", "req", "-new", "-key", self.path, "-subj", "/CN=Simulated maker")
        return self.public_key() + request

    def compsig(self, path):
        """The content of the signature file that accompanies the file."""
        signed_part = b"ZQVIMAGE\0" + path.name.encode() + b"\n"
        signature = run("openssl", "dgst", "-sha512", "-sign", self.path, input=signed_part + path.read_bytes())
        return b"Signature: " + base64.b64encode(signature) + b"\nFingerprint Length: 0\n" + signed_part


@dataclass
class GpgKey:
    long_id: str
    created: int
    armoured: bytes

    @property
    def file_name(self):
        return f"{self.long_id[-8:].upper()}.pub"

    @property
    def rpm_name(self):
        return f"gpg-pubkey-{self.long_id[-8:].lower()}-{self.created:08x}"


class Keyring:
    """A temporary home for gpg and rpm, so that neither touches the developer's own.

    It is not in the build folder because the path of gpg's agent socket must be short.
    """

    def __init__(self, private_folder):
        self.private_folder = private_folder
        self.home = Path(tempfile.mkdtemp(prefix="qarn-maker-"))
        self.environment = {**os.environ, "HOME": str(self.home), "GNUPGHOME": str(self.home)}

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.run("gpgconf", "--kill", "all")
        shutil.rmtree(self.home, ignore_errors=True)

    def run(self, *command):
        return run(*command, env=self.environment)

    def gpg(self, *arguments):
        return self.run("gpg", "--batch", "--passphrase", "", "--pinentry-mode", "loopback", *arguments)

    def key(self, owner):
        """The owner's package-signing key, which is made on first use and kept from build to build."""
        address = f"<{owner}@qarn.invalid>"
        kept = self.private_folder / f"{owner}.gpg"
        if kept.exists():
            self.gpg("--import", kept)
        else:
            self.gpg("--quick-generate-key", f"Simulated {owner} {address}", "rsa2048", "sign", "never")
            kept.write_bytes(self.gpg("--export-secret-keys", address))

        listing = self.gpg("--with-colons", "--list-keys", address).decode()
        fields = next(line for line in listing.splitlines() if line.startswith("pub:")).split(":")
        return GpgKey(fields[4], int(fields[5]), self.gpg("--armor", "--export", address))

    def sign_rpm(self, path, key):
        self.run("rpmsign", "--define", f"_gpg_name {key.long_id}", "--define", f"__gpg {shutil.which('gpg')}",
                 "--addsign", path)
