#!/usr/bin/env python3
"""Writes the package managers' manifests for a release beside its files:
a winget manifest set (version, installer and default-locale files) and a
Scoop manifest, each with the SHA-256 of the files beside it and every
download address built from one setting, ZIVORIZ_HOME (the project's home
page; a placeholder until the project has one).

    manifests.py DIST_FOLDER VERSION
"""
import hashlib
import json
import os
import sys

HOME = os.environ.get("ZIVORIZ_HOME", "https://example.invalid/zivoriz")
IDENTIFIER = "ZivoRiz.ZivoRiz"
PUBLISHER = "the ZivoRiz authors"
PRODUCT_CODE = "ZivoRiz"  # the installer's Apps & features key
DESCRIPTION = "A small progress window that scripts and programs drive"
MANIFEST_VERSION = "1.6.0"


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def downloads(version):
    return "%s/releases/download/v%s" % (HOME, version)


def yaml_scalar(value):
    if isinstance(value, int):
        return str(value)
    return json.dumps(value)  # a JSON string is a YAML string


def yaml_lines(value, indent=""):
    """The YAML of plain mappings, lists and scalars."""
    lines = []
    for key, item in value.items():
        if isinstance(item, dict):
            lines.append("%s%s:" % (indent, key))
            lines += yaml_lines(item, indent + "  ")
        elif isinstance(item, list):
            lines.append("%s%s:" % (indent, key))
            for entry in item:
                if not isinstance(entry, dict):
                    lines.append("%s- %s" % (indent, yaml_scalar(entry)))
                    continue
                entry_lines = yaml_lines(entry, indent + "  ")
                lines.append(indent + "- " + entry_lines[0][len(indent) + 2:])
                lines += entry_lines[1:]
        else:
            lines.append("%s%s: %s" % (indent, key, yaml_scalar(item)))
    return lines


def write_yaml(path, schema, value):
    with open(path, "w", newline="\n") as file:
        file.write("# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json\n"
                   % (schema, MANIFEST_VERSION))
        file.write("\n".join(yaml_lines(value)) + "\n")


def main():
    dist, version = sys.argv[1], sys.argv[2]
    name = "zivoriz-%s-win32" % version
    setup, archive = name + "-setup.exe", name + ".zip"
    base = downloads(version)
    common = {"PackageIdentifier": IDENTIFIER, "PackageVersion": version}

    write_yaml(os.path.join(dist, IDENTIFIER + ".yaml"), "version", dict(common, **{
        "DefaultLocale": "en-US", "ManifestType": "version", "ManifestVersion": MANIFEST_VERSION}))
    write_yaml(os.path.join(dist, IDENTIFIER + ".installer.yaml"), "installer", dict(common, **{
        "MinimumOSVersion": "10.0.0.0",
        "Installers": [
            {
                "Architecture": "x86",
                "InstallerType": "nullsoft",
                "Scope": "machine",
                "InstallerUrl": "%s/%s" % (base, setup),
                "InstallerSha256": sha256(os.path.join(dist, setup)).upper(),
                "InstallerSwitches": {"Silent": "/S", "SilentWithProgress": "/S",
                                      "InstallLocation": "/D=<INSTALLPATH>"},
                "UpgradeBehavior": "install",
                "ElevationRequirement": "elevatesSelf",
                "ProductCode": PRODUCT_CODE,
                "AppsAndFeaturesEntries": [{"DisplayName": "ZivoRiz", "Publisher": PUBLISHER,
                                            "DisplayVersion": version, "ProductCode": PRODUCT_CODE}],
            },
            {
                "Architecture": "x86",
                "InstallerType": "zip",
                "NestedInstallerType": "portable",
                "NestedInstallerFiles": [{"RelativeFilePath": name + "\\progressctl.exe",
                                          "PortableCommandAlias": "progressctl"}],
                "InstallerUrl": "%s/%s" % (base, archive),
                "InstallerSha256": sha256(os.path.join(dist, archive)).upper(),
            },
        ],
        "ManifestType": "installer", "ManifestVersion": MANIFEST_VERSION}))
    write_yaml(os.path.join(dist, IDENTIFIER + ".locale.en-US.yaml"), "defaultLocale", dict(common, **{
        "PackageLocale": "en-US", "Publisher": PUBLISHER, "PackageName": "ZivoRiz", "PackageUrl": HOME,
        "License": "MIT", "ShortDescription": DESCRIPTION, "Moniker": "zivoriz",
        "Tags": ["progress", "progress-bar", "cli", "zenity"],
        "ManifestType": "defaultLocale", "ManifestVersion": MANIFEST_VERSION}))

    scoop = {
        "version": version,
        "description": DESCRIPTION,
        "homepage": HOME,
        "license": "MIT",
        "url": "%s/%s" % (base, archive),
        "hash": sha256(os.path.join(dist, archive)),
        "extract_dir": name,
        "bin": "progressctl.exe",
        "checkver": {"url": HOME + "/releases", "regex": r"zivoriz-([\d.]+)-win32\.zip"},
        "autoupdate": {
            "url": "%s/zivoriz-$version-win32.zip" % downloads("$version"),
            "extract_dir": "zivoriz-$version-win32",
            "hash": {"url": "$baseurl/SHA256SUMS", "regex": r"^([a-fA-F0-9]{64})\s+$basename$"},
        },
    }
    with open(os.path.join(dist, "zivoriz.json"), "w", newline="\n") as file:
        json.dump(scoop, file, indent=4)
        file.write("\n")


if __name__ == "__main__":
    main()
