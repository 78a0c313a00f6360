"""The library's package repository made as docs/many-seats.md makes it: reprepro
with packaging/fleet/repository/conf, signed with a key of its own (a
throwaway one here), versions added with add-version.sh."""
import os
import shutil
import subprocess

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FLEET = os.path.join(ROOT, "packaging", "fleet")


def run(*args, env=None, cwd=None, check=True):
    return subprocess.run(list(args), env=env, cwd=cwd, check=check, capture_output=True, text=True, timeout=300)


class LibraryRepository:
    """folder/repo is the repository (what a web server serves), and
    folder/nilo-vod-library.gpg its public key as seats are given it."""

    def __init__(self, folder):
        gnupg = os.path.join(folder, "gnupg")
        os.makedirs(gnupg, mode=0o700)
        self.env = dict(os.environ, GNUPGHOME=gnupg)
        run("gpg", "--batch", "--passphrase", "", "--quick-gen-key", "Library seats <it@library.example>",
            "ed25519", "sign", "never", env=self.env)
        listing = run("gpg", "--batch", "--with-colons", "--list-secret-keys", env=self.env).stdout
        fingerprint = next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))
        # The steps of docs/many-seats.md: the configuration copied, the key named in it.
        self.path = os.path.join(folder, "repo")
        shutil.copytree(os.path.join(FLEET, "repository", "conf"), os.path.join(self.path, "conf"))
        distributions = os.path.join(self.path, "conf", "distributions")
        with open(distributions) as f:
            text = f.read().replace("LIBRARY-KEY", fingerprint)
        with open(distributions, "w") as f:
            f.write(text)
        self.keyring = os.path.join(folder, "nilo-vod-library.gpg")
        with open(self.keyring, "wb") as f:
            f.write(subprocess.run(["gpg", "--batch", "--export", fingerprint], env=self.env, check=True,
                                   capture_output=True).stdout)

    def add(self, deb):
        """The version becomes the seats' one, the one they ran the previous."""
        run(os.path.join(FLEET, "repository", "add-version.sh"), self.path, deb, env=self.env)
