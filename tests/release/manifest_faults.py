#!/usr/bin/env python3
"""Plants, one at a time in a copy of a release's folder, the faults that
winget's and Scoop's maintainers turn manifests away for, and requires
check_manifests.py to find each.

    manifest_faults.py DIST_FOLDER INSTALLER_SCRIPT
Prints each fault it missed; exits 1 if there is one.
"""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def setup_file(dist, kind):
    return glob.glob(os.path.join(dist, "manifests/z/ZivoRiz/ZivoRiz/[0-9]*/ZivoRiz.ZivoRiz.%s" % kind))[0]


def replace_in(path, old, new):
    with open(path) as file:
        text = file.read()
    if old not in text:
        raise SystemExit("manifest_faults: %r is not in %s" % (old, path))
    with open(path, "w", newline="\n") as file:
        file.write(text.replace(old, new, 1))


def in_setup(kind, old, new):
    return lambda dist: replace_in(setup_file(dist, kind), old, new)


def zip_in_setup_package(dist):
    portable = glob.glob(os.path.join(dist, "manifests/z/ZivoRiz/ZivoRiz/Portable/*/*.installer.yaml"))[0]
    lines = open(portable).read().split("\n")
    entry = lines[lines.index("Installers:") + 1:lines.index('ManifestType: "installer"')]
    replace_in(setup_file(dist, "installer.yaml"), 'ManifestType: "installer"',
               "\n".join(entry) + '\nManifestType: "installer"')


def renamed(old, new):
    return lambda dist: os.rename(os.path.join(dist, old), os.path.join(dist, new))


def in_scoop(change):
    def plant(dist):
        path = os.path.join(dist, "zivoriz.json")
        scoop = json.load(open(path))
        change(scoop)
        json.dump(scoop, open(path, "w"), indent=4)
    return plant


def hash_regex(regex):
    return in_scoop(lambda scoop: scoop["autoupdate"]["hash"].update(regex=regex))


def home(url):
    return in_scoop(lambda scoop: scoop.update(homepage=url))


FAULTS = [
    ("a deprecated ManifestVersion", in_setup("installer.yaml", 'ManifestVersion: "1.12.0"', 'ManifestVersion: "1.6.0"')),
    ("a $schema comment of another version", in_setup("yaml", "version.1.12.0.schema", "version.1.10.0.schema")),
    ("a setup that always elevates marked elevatesSelf",
     in_setup("installer.yaml", '"elevationRequired"', '"elevatesSelf"')),
    ("a DisplayVersion equal to the PackageVersion",
     lambda dist: replace_in(setup_file(dist, "installer.yaml"), '  - DisplayName: "ZivoRiz"',
                             '  - DisplayName: "ZivoRiz"\n    DisplayVersion: "%s"'
                             % os.path.basename(os.path.dirname(setup_file(dist, "yaml"))))),
    ("the zip beside the setup in one package", zip_in_setup_package),
    ("a hash that is not the setup's", in_setup("installer.yaml", 'InstallerSha256: "', 'InstallerSha256: "0')),
    ("the package folder in other casing", renamed("manifests/z/ZivoRiz/ZivoRiz", "manifests/z/ZivoRiz/zivoriz")),
    ("the files beside manifests/, not in it",
     lambda dist: [shutil.move(f, dist) for f in glob.glob(os.path.join(dist, "manifests/z/ZivoRiz/ZivoRiz/[0-9]*/*"))]),
    ("a hash regex anchored as if line by line", hash_regex(r"^([a-fA-F0-9]{64})\s+$basename$")),
    ("a hash regex that takes a longer name's line", hash_regex(r"$sha256\s+$basename")),
    ("a checkver that scrapes the releases page",
     in_scoop(lambda scoop: scoop.update(checkver={"url": scoop["homepage"] + "/releases",
                                                   "regex": r"zivoriz-([\d.]+)-win32\.zip"}))),
    ("a GitHub home without checkver's github form", home("https://github.com/zivoriz/zivoriz")),
]


def main():
    parser = argparse.ArgumentParser(description="Requires check_manifests.py to find each planted fault.")
    parser.add_argument("dist", metavar="DIST_FOLDER")
    parser.add_argument("script", metavar="INSTALLER_SCRIPT")
    arguments = parser.parse_args()
    missed = []
    for name, plant in FAULTS:
        with tempfile.TemporaryDirectory() as work:
            copy = os.path.join(work, "dist")
            shutil.copytree(arguments.dist, copy)
            plant(copy)
            checked = subprocess.run([sys.executable, os.path.join(HERE, "check_manifests.py"), copy, arguments.script],
                                     capture_output=True, text=True)
            if checked.returncode != 1 or not checked.stdout.startswith("manifests: "):
                missed.append("%s (%s)" % (name, (checked.stdout + checked.stderr).strip() or "no problem found"))
    for name in missed:
        print("manifest_faults: not found: " + name)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
