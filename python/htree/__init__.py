"""htree: decomposable models of tables of categories, learned and used as
the programs htree_learn and htree_model do, from pandas DataFrames and
NumPy arrays.

>>> import htree
>>> model = htree.HypertreeModel().fit(frame)          # doctest: +SKIP
>>> model.score_samples(frame)                         # doctest: +SKIP

``HypertreeModel`` learns and uses a model; ``load`` reads a model file;
``weights``, ``greedy``, ``improve`` and ``check`` are the building blocks.
"""

from ._blocks import Greedy, Improved, Whgraph, check, greedy, improve, weights
from ._model import HypertreeModel, load

__all__ = ["HypertreeModel", "load", "weights", "greedy", "improve", "check", "Greedy", "Improved", "Whgraph"]
__version__ = "1.0"
