#!/usr/bin/python3
"""The Debian package as built by `make package`: its control fields,
dependencies and contents, listed with dpkg-deb and checked.

  package_check.py melodeck_VERSION_ARCH.deb
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

FAILURES = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        FAILURES.append(what)


def field(info, name):
    for line in info.splitlines():
        if line.strip().startswith(name + ":"):
            return line.split(":", 1)[1].strip()
    return ""


def needed_packages(deb):
    """The Debian packages of the shared libraries the package's programs need."""
    root = tempfile.mkdtemp(prefix="melodeck-deb-")
    try:
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        sonames = set()
        bin_folder = os.path.join(root, "usr/bin")
        for name in os.listdir(bin_folder):
            dynamic = subprocess.run(["readelf", "-d", os.path.join(bin_folder, name)],
                                     capture_output=True, text=True).stdout
            sonames.update(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic))
        cache = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
        packages = set()
        for soname in sonames:
            match = re.search(r"^\s*%s \(libc6,x86-64[^)]*\) => (\S+)" % re.escape(soname),
                              cache, re.M)
            if not match:
                check(False, "the library %s is on this machine" % soname)
                continue
            path = os.path.realpath(match.group(1))
            owner = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True).stdout
            if not owner:  # dpkg knows the path by its unresolved name
                owner = subprocess.run(["dpkg", "-S", match.group(1)], capture_output=True,
                                       text=True).stdout
            if owner:
                packages.add(owner.split(":")[0])
        print("libraries linked: " + ", ".join(sorted(sonames)))
        return packages
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    deb = sys.argv[1]
    info = subprocess.run(["dpkg-deb", "-I", deb], capture_output=True, text=True, check=True).stdout
    contents = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                              check=True).stdout
    print(info)
    print(contents)
    files = {line.split()[-1] if " -> " not in line else line.split(" -> ")[0].split()[-1]
             for line in contents.splitlines() if line.strip()}

    check(field(info, "Package") == "melodeck", "Package: melodeck")
    check(field(info, "Architecture") != "", "Architecture: " + field(info, "Architecture"))
    depends = field(info, "Depends")
    for package in ("freepats", "libsdl2-2.0-0", "libgtk-3-0", "libc6", "libstdc++6"):
        check(re.search(r"(^|, )%s( |,|$)" % re.escape(package), depends) is not None,
              "Depends on " + package)
    # Every shared library the programs need comes with a dependency.
    for package in sorted(needed_packages(deb)):
        check(re.search(r"(^|, )%s( |,|$)" % re.escape(package), depends) is not None,
              "Depends on %s, which the programs link" % package)
    check("libasan" not in depends and "libtsan" not in depends,
          "no sanitizer runtime among the dependencies")
    check("timgm6mb-soundfont" in field(info, "Recommends"), "Recommends timgm6mb-soundfont")
    for name in ("./usr/bin/melodeck", "./usr/bin/songshelf",
                 "./usr/share/melodeck/patches/timidity.cfg", "./usr/share/melodeck/background.gif",
                 "./usr/share/melodeck/songs/twinkle.kar",
                 "./usr/share/applications/melodeck.desktop",
                 "./usr/share/applications/songshelf.desktop",
                 "./usr/share/icons/hicolor/48x48/apps/melodeck.png",
                 "./usr/share/icons/hicolor/128x128/apps/melodeck.png",
                 "./usr/share/mime/packages/melodeck.xml",
                 "./usr/share/metainfo/org.melodeck.Songshelf.metainfo.xml",
                 "./usr/share/man/man1/melodeck.1.gz", "./usr/share/man/man1/songshelf.1.gz"):
        check(name in files, "contains " + name)
    tools = sorted(f for f in files if f.startswith("./usr/bin/melodeck-"))
    check(not tools, "no developer commands (found: %s)" % ", ".join(tools))
    owners = {line.split()[1] for line in contents.splitlines() if line.strip()}
    check(owners == {"root/root"}, "every file belongs to root (%s)" % ", ".join(sorted(owners)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
