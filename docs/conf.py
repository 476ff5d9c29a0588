# Sphinx's settings for the Orlenda Model documentation. Built by docs/build-docs.sh, which puts
# the pages made from the program (the command line's reference) beside these and the module
# orlenda on the path.
import os
import sys

project = "Orlenda Model"
author = "The Orlenda team"
version = release = os.environ.get("ORLENDA_VERSION", "")

extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",
    "sphinx.ext.doctest",
    "numpydoc",
]
myst_enable_extensions = ["deflist", "colon_fence"]
myst_heading_anchors = 3
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
exclude_patterns = ["_build", "build-docs.sh", "README.md"]

numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
autodoc_typehints = "none"

html_theme = "furo"
html_title = "Orlenda Model"
html_static_path = []
# Pages are read as text files; no page is fetched from the network while building.
intersphinx_mapping = {}
sys.setrecursionlimit(3000)
