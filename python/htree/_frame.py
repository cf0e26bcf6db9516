"""Coding a table for the core: each column once, by pandas and NumPy.

A column's categories are the texts its values would have in a CSV file that
``DataFrame.to_csv`` writes, as the programs read that file back: a missing
value (``None``, ``NaN``, ``pd.NA``, ``NaT``) is the empty cell, a category of
its own; ``True`` is ``True``, ``1.5`` is ``1.5``; blanks around a value that
``to_csv`` would not quote are dropped, as the programs' reader drops them.
Categories are numbered in the order of their first appearance, as the
reader numbers them, so a model learned from a frame is the file
``htree_learn`` writes for the same frame written as CSV.

The work per cell is done by ``pandas.factorize`` (a hash of the values);
Python touches each distinct value once, to take its text.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Any, List, Optional, Sequence

import numpy as np
import pandas as pd

# What the reader of samples takes for blanks around a value.
_BLANKS = " \t\v\f"
# Characters for which to_csv quotes a value (and the reader keeps it whole).
_QUOTED = (",", '"', "\n", "\r")


def is_missing(value: Any) -> bool:
    """Whether a value is a missing one, written as an empty cell."""
    if value is None or value is pd.NA or value is pd.NaT:
        return True
    if isinstance(value, (float, np.floating)):
        return math.isnan(value)
    if isinstance(value, (np.datetime64, np.timedelta64)):
        return bool(np.isnat(value))
    return False


def as_read(text: str) -> str:
    """A value's text as the programs read it back from ``to_csv``'s file."""
    if any(c in text for c in _QUOTED):
        return text
    return text.strip(_BLANKS)


def value_text(value: Any) -> str:
    """The category that a value stands for: its text in a CSV file."""
    if is_missing(value):
        return ""
    return as_read(str(value))


@dataclass
class Column:
    """One column coded: codes from 0 in the order of first appearance, the
    text of each category, and what a model needs to give values back."""

    name: Optional[str]
    codes: np.ndarray  # int32
    texts: List[str]
    # Categories declared beyond those seen (a categorical's unused ones).
    declared: List[str] = field(default_factory=list)
    # The column's dtype, and by category text a value of the column's own.
    dtype: Any = None
    values: dict = field(default_factory=dict)


def _texts(uniques: Any) -> List[str]:
    """The text of each distinct value, as to_csv writes it: a column of
    dates is written as its dates alone when every time is midnight, as the
    column's own formatting does; other values by value_text."""
    kind = getattr(getattr(uniques, "dtype", None), "kind", "")
    if kind == "M":
        ser = pd.Series(uniques)
        text = ser.astype(str).tolist()
        return ["" if m else t for t, m in zip(text, ser.isna().tolist())]
    return [value_text(u) for u in uniques]


def _merge(fcodes: np.ndarray, uniques: Any) -> tuple:
    """Codes and texts from factorized values: values of the same text (1 and
    "1", None and NaN) become one category, numbered by first appearance."""
    return _merge_texts(fcodes, uniques, _texts(uniques))


def _merge_texts(fcodes: np.ndarray, uniques: Sequence[Any], utexts: List[str]) -> tuple:
    """_merge with the text of each distinct value given."""
    texts: List[str] = []
    first: dict = {}
    values: dict = {}
    remap = np.empty(len(uniques), dtype=np.int32)
    for i, (u, t) in enumerate(zip(uniques, utexts)):
        j = first.get(t)
        if j is None:
            j = first[t] = len(texts)
            texts.append(t)
            values[t] = u
        remap[i] = j
    fcodes = np.asarray(fcodes)
    if len(uniques) == len(texts) and np.array_equal(remap, np.arange(len(texts))):
        codes = fcodes.astype(np.int32, copy=False)
    else:
        codes = remap[fcodes]
    return np.ascontiguousarray(codes, dtype=np.int32), texts, values


def _factorize(s: pd.Series) -> tuple:
    """(codes, distinct values) by first appearance, values of different
    texts kept apart: floats by their bits (0.0 and -0.0 differ, and a
    float32 keeps its own precision), and an object column that holds
    numbers or booleans (1, 1.0 and True are equal in Python) by the text
    of each value."""
    dtype = s.dtype
    if isinstance(dtype, np.dtype) and dtype.kind == "f" and dtype.itemsize in (4, 8):
        values = np.ascontiguousarray(s.to_numpy())
        bits = values.view(np.int64 if dtype.itemsize == 8 else np.int32)
        fcodes, ubits = pd.factorize(bits, sort=False)
        return fcodes, list(np.asarray(ubits).view(dtype))
    fcodes, uniques = pd.factorize(s, sort=False, use_na_sentinel=False)
    if dtype == object and any(not isinstance(u, str) and not is_missing(u) for u in uniques):
        texts = s.map(value_text)
        fcodes, utexts = pd.factorize(texts, sort=False)
        first = pd.Series(np.arange(len(s))).groupby(fcodes).first().to_numpy()
        return fcodes, [s.iloc[i] for i in first]
    return fcodes, uniques


def code_series(s: pd.Series, name: Optional[str]) -> Column:
    """Codes one column (a Series) by first appearance."""
    dtype = s.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        cats = dtype.categories
        fcodes, ucodes = pd.factorize(s.cat.codes.to_numpy(), sort=False)
        cat_texts = _texts(cats)
        texts = ["" if c < 0 else cat_texts[c] for c in ucodes]
        uniques = [None if c < 0 else cats[c] for c in ucodes]
        codes, texts, values = _merge_texts(fcodes, uniques, texts)
        for c, t in zip(cats, cat_texts):
            values.setdefault(t, c)
        return Column(name, codes, texts, list(cat_texts), dtype, values)
    fcodes, uniques = _factorize(s)
    codes, texts, values = _merge(fcodes, uniques)
    return Column(name, codes, texts, [], dtype, values)


def column_names(X: Any) -> Optional[List[str]]:
    """The names of a frame's columns as the header would give them, or None
    for an array (a table without a header)."""
    if isinstance(X, pd.DataFrame):
        return [as_read(str(c)) for c in X.columns]
    return None


def columns_of(X: Any) -> tuple:
    """(names or None, a list of Series) of a DataFrame or a 2-D array."""
    if isinstance(X, pd.DataFrame):
        names = column_names(X)
        return names, [X.iloc[:, j] for j in range(X.shape[1])]
    if isinstance(X, pd.Series):
        return [as_read(str(X.name))], [X]
    if not hasattr(X, "ndim"):
        X = np.asarray(X, dtype=object)
    if X.ndim == 1:
        X = X.reshape(-1, 1)
    if X.ndim != 2:
        raise ValueError(f"X must be a table of two dimensions, not {X.ndim}")
    return None, [pd.Series(X[:, j]) for j in range(X.shape[1])]


def code_table(X: Any) -> tuple:
    """(names or None, the coded columns) of a table."""
    names, series = columns_of(X)
    cols = [code_series(s, names[j] if names else None) for j, s in enumerate(series)]
    return names, cols
