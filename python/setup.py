"""The wheel of the cutfilter package, built by CMake's python-wheel target
from a staged copy that carries the C library in cutfilter/_lib/."""

import os

from setuptools import setup
from wheel.bdist_wheel import bdist_wheel


class NativeWheel(bdist_wheel):
    # The package is pure Python over a shared library it loads with cffi
    # (ABI mode): any Python 3, this platform.
    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


setup(
    name="cutfilter",
    version=os.environ.get("CUTFILTER_VERSION", "0.1.0"),
    description="CUT images with their PAL palettes: numpy, a Pillow plugin and a Dask batch runner",
    packages=["cutfilter"],
    package_data={"cutfilter": ["py.typed", "_lib/*"]},
    python_requires=">=3.9",
    install_requires=["cffi", "numpy"],
    extras_require={"pillow": ["Pillow"], "cluster": ["distributed"]},
    cmdclass={"bdist_wheel": NativeWheel},
    zip_safe=False,
)
