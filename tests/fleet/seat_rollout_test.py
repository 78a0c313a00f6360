#!/usr/bin/env python3
"""The library's side of updating its seats, as staff run it: the package
repository made with reprepro and signed with the library's key
(packaging/fleet/repository/), read by apt as a seat reads it; and the
playbook (packaging/fleet/ansible/) checked by ansible-playbook and
ansible-lint, its settings' checks run on a table of seat settings.

Needs reprepro, gpg, apt, dpkg-deb, ansible-core (ansible-lint when present).
"""
import os
import shutil
import tempfile
import textwrap
import unittest

from library_repository import FLEET, LibraryRepository, run

ANSIBLE = os.path.join(FLEET, "ansible")




def make_package(folder, version):
    """A stand-in nilo-vod package of that version: the repository's recipe
    does not look inside."""
    tree = os.path.join(folder, "pkg-" + version)
    os.makedirs(os.path.join(tree, "DEBIAN"))
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
        f.write("Package: nilo-vod\nVersion: %s\nArchitecture: amd64\nMaintainer: Library <it@library.example>\n"
                "Section: video\nPriority: optional\nDescription: stand-in\n" % version)
    deb = os.path.join(folder, "nilo-vod_%s_amd64.deb" % version)
    run("dpkg-deb", "--build", "--root-owner-group", tree, deb)
    return deb


class Repository(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="nilo-repo-")
        library = LibraryRepository(cls.tmp)
        cls.repo, cls.keyring = library.path, library.keyring
        library.add(make_package(cls.tmp, "1.0.0.1"))
        cls.first = os.path.join(cls.tmp, "first")
        shutil.copytree(cls.repo, cls.first)
        library.add(make_package(cls.tmp, "1.0.0.2"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def apt(self, pin=None, repo=None):
        """apt as a seat runs it, with the seat's source lines and pin, in
        folders of its own: (update's result, the policy of nilo-vod)."""
        state = tempfile.mkdtemp(dir=self.tmp)
        os.makedirs(os.path.join(state, "lists", "partial"))
        os.makedirs(os.path.join(state, "cache", "archives", "partial"))
        os.makedirs(os.path.join(state, "preferences.d"))
        sources = os.path.join(state, "nilo-vod.list")
        with open(sources, "w") as f:
            for suite in ("seats", "seats-previous"):
                f.write("deb [signed-by=%s] file://%s %s main\n" % (self.keyring, repo or self.repo, suite))
        if pin:
            with open(os.path.join(state, "preferences.d", "nilo-vod"), "w") as f:
                f.write("Package: nilo-vod\nPin: version %s\nPin-Priority: 1001\n" % pin)
        options = ["-o", "Dir::Etc::SourceList=" + sources, "-o", "Dir::Etc::SourceParts=/nonexistent",
                   "-o", "Dir::State::Lists=" + os.path.join(state, "lists"),
                   "-o", "Dir::Cache=" + os.path.join(state, "cache"),
                   "-o", "Dir::Etc::PreferencesParts=" + os.path.join(state, "preferences.d"),
                   "-o", "Dir::State::status=/dev/null", "-o", "APT::Sandbox::User=root"]
        update = run("apt-get", *options, "update", check=False)
        policy = run("apt-cache", *options, "policy", "nilo-vod", check=False).stdout
        return update, policy

    def test_a_seat_reads_both_versions_signed(self):
        update, policy = self.apt()
        self.assertEqual(update.returncode, 0, update.stdout + update.stderr)
        self.assertNotIn("NO_PUBKEY", update.stderr)
        self.assertIn("1.0.0.2", policy)
        self.assertIn("1.0.0.1", policy)
        self.assertIn("Candidate: 1.0.0.2", policy)

    def test_a_repository_with_its_first_version_only_is_read_whole(self):
        update, policy = self.apt(repo=self.first)
        self.assertEqual(update.returncode, 0, update.stdout + update.stderr)
        self.assertNotIn("Release", update.stderr)
        self.assertIn("Candidate: 1.0.0.1", policy)

    def test_the_inventorys_version_is_the_seats_even_an_older_one(self):
        _, policy = self.apt(pin="1.0.0.1")
        self.assertIn("Candidate: 1.0.0.1", policy)

    def test_a_repository_changed_by_anyone_but_the_library_is_refused(self):
        forged = os.path.join(self.tmp, "forged")
        shutil.copytree(self.repo, forged)
        release = os.path.join(forged, "dists", "seats", "InRelease")
        with open(release) as f:
            text = f.read()
        with open(release, "w") as f:
            f.write(text.replace("Nilo-VOD for", "Nilo-VOD  for"))
        update, policy = self.apt(repo=forged)
        self.assertIn("seats InRelease", update.stdout + update.stderr)
        self.assertNotIn("Candidate: 1.0.0.2", policy)


class Playbook(unittest.TestCase):
    def ansible(self, *args, playbook="seats.yml", extra=None):
        env = dict(os.environ, ANSIBLE_CONFIG=os.path.join(ANSIBLE, "ansible.cfg"), ANSIBLE_NOCOLOR="1",
                   ANSIBLE_ROLES_PATH=os.path.join(ANSIBLE, "roles"))
        command = ["ansible-playbook", "-i", os.path.join(ANSIBLE, "inventory.example.yml"), *args, playbook]
        for key, value in (extra or {}).items():
            command += ["-e", "%s=%s" % (key, value)]
        return run(*command, env=env, cwd=ANSIBLE, check=False)

    def test_the_playbook_is_well_formed(self):
        result = self.ansible("--syntax-check")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        if shutil.which("ansible-lint"):
            lint = run("ansible-lint", "--offline", "--nocolor", "seats.yml", cwd=ANSIBLE, check=False)
            self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)

    def test_a_setting_the_kiosk_would_misread_stops_the_run_before_any_seat_is_touched(self):
        folder = tempfile.mkdtemp(prefix="nilo-playbook-")
        self.addCleanup(shutil.rmtree, folder, True)
        play = os.path.join(folder, "check-settings.yml")
        with open(play, "w") as f:
            f.write(textwrap.dedent("""\
                - hosts: localhost
                  connection: local
                  gather_facts: false
                  become: false
                  tasks:
                    - ansible.builtin.import_role:
                        name: nilo_vod_seat
                        tasks_from: check.yml
                """))
        good = {"nilo_vod_repository_url": "http://repo.library.example/nilo-vod",
                "nilo_vod_repository_key": "files/key.gpg",
                "nilo_vod_server_url": "http://vod.library.example:5560/authsvl"}
        cases = [
            ("the example's settings", {}, True),
            ("no server_url (the default servers)", {"nilo_vod_server_url": "''"}, True),
            ("an address that is not the web's", {"nilo_vod_server_url": "file:///etc/passwd"}, False),
            ("a server_url longer than the kiosk reads", {"nilo_vod_server_url": "http://a/" + "x" * 130}, False),
            ("a word for a number", {"nilo_vod_reset_idle_minutes": "ten"}, False),
            ("a negative certify_type", {"nilo_vod_certify_type": "-1"}, False),
            ("enable_log other than 0 or 1", {"nilo_vod_enable_log": "2"}, False),
            ("a line break that would start another key",
             {"nilo_vod_allowed_sites": '"{{ \'a.example\\nserver_url=http://evil.example/\' }}"'}, False),
            ("a metrics file by a relative path", {"nilo_vod_metrics_file": "nilo-vod.prom"}, False),
            ("no repository key", {"nilo_vod_repository_key": "''"}, False),
        ]
        for what, change, sound in cases:
            with self.subTest(what):
                result = self.ansible(playbook=play, extra=dict(good, **change))
                self.assertEqual(result.returncode == 0, sound, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
