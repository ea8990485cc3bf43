#!/usr/bin/env python3
"""Checker of written E57 files: the independent decoder of e57_decode.py
under the name the end-to-end tests use. Same arguments and exit status:

  e57check.py FILE [--expect DUMP | --bounds]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e57_decode import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv))
