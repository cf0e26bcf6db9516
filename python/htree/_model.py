"""The estimator: htree_learn's choice and fit, and htree_model's verbs."""

from __future__ import annotations

import os
import tempfile
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import pandas as pd

from . import _core, _dask
from ._frame import Column, code_series, code_table, columns_of, value_text

_PARAMS = (
    "k",
    "k_max",
    "n_components",
    "structure_score",
    "alpha",
    "bdeu",
    "ess",
    "improve",
    "bins",
    "folds",
    "threads",
    "time_limit",
    "wide",
    "states",
    "random_state",
    "restarts",
    "max_iter",
    "tol",
    "verbose",
)

_ML_NOTE = (
    "; the model is maximum likelihood, which gives 0 to every combination missing "
    "from its training rows: fit with --alpha or --bdeu to smooth the tables"
)


def _int_param(name: str, value: Any, lo: int, hi: int) -> int:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    if not lo <= value <= hi:
        raise ValueError(f"{name}: {value} is not in [{lo}, {hi}]")
    return int(value)


def _real_param(name: str, value: Any, above: float = 0.0) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.number)):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    if not float(value) > above:
        raise ValueError(f"{name}: {value} is not above {above:g}")
    return float(value)


class HypertreeModel:
    """A decomposable model of a table of categories, learned as
    ``htree_learn`` learns it, with the verbs of ``htree_model``.

    Every parameter is an option of ``htree_learn`` (docs/programs.md):

    k : "auto" or int
        The width of the hypertree (``--k``); ``"auto"`` tries 1, 2, ... while
        the held-out score rises, up to ``k_max``.
    k_max : int or None
        The widest ``k`` that ``"auto"`` tries (``--k-max``); None: from the
        table's size.
    n_components : int or "auto"
        Components of a mixture learned by EM (``--components``); 1 is the
        one model; ``"auto"`` chooses by held-out rows.
    structure_score : None, "auto", "ll", "bic" or "bdeu"
        The score that picks the structure (``--score``; named so because
        ``score`` is the method scikit-learn calls); None is ``"auto"``.
    alpha, bdeu : float or None
        The smoothing of the tables (``--alpha``, ``--bdeu``); None: chosen.
    ess : float
        The equivalent sample size of ``score="bdeu"`` (``--ess``).
    improve : bool
        Search the structure stepwise and improve the greedy hypertree
        (``--noimprove`` when False).
    bins : int or None
        Put columns of numbers with more than ``bins`` distinct ones in
        ``bins`` bins (``--bins``).
    folds : int or None
        Folds of the rows the choice is scored on (``--folds``).
    threads : int
        Worker threads, 0 for one a core (``--threads``); the model does not
        depend on it.
    time_limit : float or None
        Seconds after which the choice stops widening k (``--time-limit``).
    wide : "auto", True or False
        The wide search, which never scores most sets of columns
        (``--wide``): "auto" takes it when the table is too wide for every
        set of k+1 columns to be scored, True and False force it.
    states : mapping or None
        By column name, categories to declare beyond those the rows show
        (``--states``); a categorical column declares its unused categories
        itself.
    random_state : int
        The seed of EM's random start (``--seed``; 1, its default).
    restarts, max_iter, tol : int, int, float
        EM's ``--restarts``, ``--max-iterations`` and ``--tolerance``.
    verbose : bool
        Show what the fit is doing on ``sys.stderr`` as it goes, and print the
        report of the choice after it.

    Fitted attributes end in ``_``: ``model_`` (the compiled model),
    ``report_`` (the choice, as htree_learn reports it), ``k_``,
    ``n_components_``, ``weights_``, ``feature_names_in_``,
    ``n_features_in_``.
    """

    def __init__(
        self,
        k: Union[str, int] = "auto",
        k_max: Optional[int] = None,
        n_components: Union[str, int] = 1,
        structure_score: Optional[str] = None,
        alpha: Optional[float] = None,
        bdeu: Optional[float] = None,
        ess: float = 1.0,
        improve: bool = True,
        bins: Optional[int] = None,
        folds: Optional[int] = None,
        threads: int = 1,
        time_limit: Optional[float] = None,
        wide: Union[str, bool] = "auto",
        states: Optional[Mapping[str, Sequence[Any]]] = None,
        random_state: int = 1,
        restarts: int = 3,
        max_iter: int = 100,
        tol: float = 1e-6,
        verbose: bool = False,
    ) -> None:
        self.k = k
        self.k_max = k_max
        self.n_components = n_components
        self.structure_score = structure_score
        self.alpha = alpha
        self.bdeu = bdeu
        self.ess = ess
        self.improve = improve
        self.bins = bins
        self.folds = folds
        self.threads = threads
        self.time_limit = time_limit
        self.wide = wide
        self.states = states
        self.random_state = random_state
        self.restarts = restarts
        self.max_iter = max_iter
        self.tol = tol
        self.verbose = verbose

    # scikit-learn's conventions, without needing scikit-learn.
    def get_params(self, deep: bool = True) -> Dict[str, Any]:
        """The parameters, by name (scikit-learn's ``get_params``)."""
        return {p: getattr(self, p) for p in _PARAMS}

    def set_params(self, **params: Any) -> "HypertreeModel":
        """Sets parameters by name (scikit-learn's ``set_params``); returns self."""
        for p, v in params.items():
            if p not in _PARAMS:
                raise ValueError(f"no parameter {p!r} of HypertreeModel")
            setattr(self, p, v)
        return self

    def __repr__(self) -> str:
        given = {p: getattr(self, p) for p in _PARAMS}
        defaults = HypertreeModel().get_params()
        args = ", ".join(f"{p}={v!r}" for p, v in given.items() if not _same(v, defaults[p]))
        return f"HypertreeModel({args})"

    def __sklearn_tags__(self) -> Any:  # pragma: no cover - only with scikit-learn
        from sklearn.utils import Tags, TargetTags

        return Tags(estimator_type="density_estimator", target_tags=TargetTags(required=False))

    # Pickling (joblib, copy.deepcopy): the compiled model as its file's text.
    def __getstate__(self) -> Dict[str, Any]:
        state = self.__dict__.copy()
        if state.get("model_") is not None:
            state["model_"] = state["model_"].text()
        return state

    def __setstate__(self, state: Dict[str, Any]) -> None:
        if isinstance(state.get("model_"), str):
            state["model_"] = _core.Mixture.parse(state["model_"])
        self.__dict__.update(state)

    def _learn_args(self) -> dict:
        k = self.k
        if isinstance(k, str):
            if k != "auto":
                raise ValueError(f"k: {_core.quote_name(k)} is neither a width of 1 or more nor auto")
            k = 0
        else:
            k = _int_param("k", k, 1, 64)
        k_max = 0 if self.k_max is None else _int_param("k_max", self.k_max, 1, 64)
        comps = self.n_components
        if isinstance(comps, str):
            if comps != "auto":
                raise ValueError(
                    f"n_components: {_core.quote_name(comps)} is neither a number of components "
                    "from 1 to 1000 nor auto"
                )
            comps = 0
        else:
            comps = _int_param("n_components", comps, 1, 1000)
        score = "auto" if self.structure_score is None else self.structure_score
        if score not in ("auto", "ll", "bic", "bdeu"):
            raise ValueError(
                f"structure_score: {score!r} is none of 'auto', 'll', 'bic', 'bdeu'"
            )
        if self.alpha is not None and self.bdeu is not None:
            raise ValueError("give alpha or bdeu, not both")
        alpha = 0.0 if self.alpha is None else _real_param("alpha", self.alpha)
        bdeu = 0.0 if self.bdeu is None else _real_param("bdeu", self.bdeu)
        ess = _real_param("ess", self.ess)
        if ess != 1.0 and score not in ("auto", "bdeu"):
            raise ValueError("ess is the prior of structure_score='bdeu'")
        if isinstance(self.wide, str):
            if self.wide != "auto":
                raise ValueError(f"wide: {_core.quote_name(self.wide)} is neither auto nor a bool")
            wide = 0
        elif isinstance(self.wide, (bool, np.bool_)):
            wide = 1 if self.wide else -1
        else:
            raise TypeError(f"wide must be 'auto', True or False, not {type(self.wide).__name__}")
        return dict(
            k=k,
            k_max=k_max,
            score=score,
            alpha=alpha,
            bdeu=bdeu,
            ess=ess,
            improve=bool(self.improve),
            bins=0 if self.bins is None else _int_param("bins", self.bins, 0, 1 << 20),
            folds=0 if self.folds is None else _int_param("folds", self.folds, 2, 100),
            threads=_int_param("threads", self.threads, 0, 256),
            time_limit=0.0 if self.time_limit is None else _real_param("time_limit", self.time_limit),
            wide=wide,
            components=comps,
            seed=_int_param("random_state", self.random_state, 0, (1 << 64) - 1),
            restarts=_int_param("restarts", self.restarts, 1, 1000),
            max_iterations=_int_param("max_iter", self.max_iter, 1, 1000000),
            tolerance=float(self.tol),
        )

    def fit(self, X: Any, y: Any = None, client: Any = None, split: str = "auto") -> "HypertreeModel":
        """Learns the model of the table X (a DataFrame, or a 2-D array whose
        columns are named V1, V2, ...) as ``htree_learn`` learns it from X
        written as CSV; y is ignored. Returns self.

        X may be a Dask DataFrame, learned on the cluster of client (None:
        the current default client) at the given k: the weights of
        ``structure_score`` (``"auto"``: ``"ll"``) counted in the cluster
        (``split``: by ``"rows"``, by ``"subsets"`` or ``"auto"`` by the
        table's shape), greedy_htree's hypertree of them, improved unless
        ``improve`` is False, and its tables counted in the cluster and
        estimated as ``htree_model fit`` does (maximum likelihood unless
        alpha or bdeu is given). ``report_`` states the split and the
        seconds of each stage."""
        if _dask.is_dask_frame(X):
            return _dask.fit(self, X, client, split)
        args = self._learn_args()
        names, cols = code_table(X)
        declared = [list(c.declared) for c in cols]
        if self.states:
            if names is None:
                raise ValueError("states name columns, and X has no names")
            for key, cats in self.states.items():
                name = value_text(key)
                if name not in names:
                    raise ValueError(f"states: no column is named {_core.quote_name(name)}")
                declared[names.index(name)] += [value_text(c) for c in cats]
        mix, report = _core.learn(
            names or [],
            [c.codes for c in cols],
            [c.texts for c in cols],
            declared,
            verbose=bool(self.verbose),
            **args,
        )
        self._set_fitted(mix, cols)
        self.report_ = report
        self.k_ = report["k"]
        if self.verbose:
            print(_report_text(report))
        return self

    def _set_fitted(self, mix: Any, cols: Optional[List[Column]]) -> None:
        self.model_ = mix
        self.n_features_in_ = len(mix.names)
        self.feature_names_in_ = np.asarray(mix.names, dtype=object)
        self.n_components_ = mix.n_components
        self.weights_ = np.asarray(mix.weights)
        self.k_ = mix.k
        # By variable: the column's dtype and a value for each category.
        self._columns = cols

    def _fitted(self) -> Any:
        m = getattr(self, "model_", None)
        if m is None:
            raise ValueError(
                "this HypertreeModel is not fitted yet: call fit, or read one with htree.load"
            )
        return m

    # Coding data for a fitted model.
    def _codes(
        self, X: Any, skip: Sequence[int] = (), allow_missing: Sequence[int] = (), unseen: str = "error"
    ) -> np.ndarray:
        """The codes of X's rows, a column per variable (by name for a frame,
        by position for an array); variables in allow_missing may lack their
        column (-1), those in skip are not coded. A category the model has
        not seen is an error, or with unseen="skip" the code -1."""
        if unseen not in ("error", "skip"):
            raise ValueError(f"unseen: {unseen!r} is neither 'error' nor 'skip'")
        m = self._fitted()
        nv = len(m.names)
        names, series = columns_of(X)
        n = len(series[0]) if series else 0
        out = np.full((n, nv), -1, dtype=np.int32)
        if names is None:
            if len(series) == nv:
                at = list(range(nv))
            elif len(series) == nv - len(allow_missing):
                rest = iter(range(len(series)))
                at = [-1 if v in allow_missing else next(rest) for v in range(nv)]
            else:
                raise ValueError(f"{len(series)} columns, but the model has {nv} variables")
        else:
            where = {}
            for j, nm in enumerate(names):
                if nm in where:
                    raise ValueError(
                        f"columns {where[nm] + 1} and {j + 1} are both named {_core.quote_name(nm)}"
                    )
                where[nm] = j
            known = set(m.names)
            for j, nm in enumerate(names):
                if nm not in known:
                    raise ValueError(
                        f"column {j + 1} is named {_core.quote_name(nm)}, which is no variable of the model"
                    )
            at = []
            for v, nm in enumerate(m.names):
                if nm not in where and v not in allow_missing:
                    raise ValueError(f"no column is named {_core.quote_name(nm)}, a variable of the model")
                at.append(where.get(nm, -1))
        for v in range(nv):
            j = at[v]
            if j < 0 or v in skip:
                continue
            col = code_series(series[j], None)
            lut = m.lookup(v, col.texts)
            codes = lut[col.codes]
            bad = np.flatnonzero(codes < 0)
            if bad.size and unseen == "error":
                r = int(bad[0])
                raise ValueError(
                    f"row {r + 1}, column {j + 1} ({_core.quote_name(m.names[v])}): the model has no "
                    f"category {_core.quote_name(col.texts[col.codes[r]])}"
                )
            out[:, v] = codes
        return out

    def _variable(self, name: Any, what: str) -> int:
        m = self._fitted()
        text = value_text(name)
        try:
            return m.names.index(text)
        except ValueError:
            raise ValueError(f"{what}: no variable {_core.quote_name(text)}") from None

    def _evidence(self, evidence: Optional[Mapping[Any, Any]]) -> List[int]:
        m = self._fitted()
        ev = [-1] * len(m.names)
        for name, value in (evidence or {}).items():
            v = self._variable(name, "evidence")
            text = value_text(value)
            c = int(m.lookup(v, [text])[0])
            if c < 0:
                raise ValueError(
                    f"evidence: {_core.quote_name(m.names[v])} has no category {_core.quote_name(text)}"
                )
            ev[v] = c
        return ev

    def _impossible(self) -> ValueError:
        method = self._fitted().estimator[0]
        return ValueError("the evidence has probability 0" + (_ML_NOTE if method == "ml" else ""))

    def _value(self, v: int, c: int) -> Any:
        """The value that category c of variable v stands for: the column's
        own (as fit saw it), else the category's text."""
        text = self._fitted().categories[v][c]
        cols = getattr(self, "_columns", None)
        if cols is not None and text in cols[v].values:
            return cols[v].values[text]
        return text

    def _labels(self, v: int) -> list:
        return [self._value(v, c) for c in range(len(self._fitted().categories[v]))]

    def _column_of_codes(self, v: int, codes: np.ndarray) -> pd.Series:
        """A column of values of variable v from its codes, of the dtype the
        fitted column had where its values allow."""
        m = self._fitted()
        cats = m.categories[v]
        cols = getattr(self, "_columns", None)
        labels = self._labels(v)
        if cols is not None and isinstance(cols[v].dtype, pd.CategoricalDtype):
            dtype = cols[v].dtype
            pos = {value_text(c): i for i, c in enumerate(dtype.categories)}
            lut = np.array([pos.get(t, -1) for t in cats], dtype=np.int64)
            return pd.Series(pd.Categorical.from_codes(lut[codes], dtype=dtype))
        lut = np.empty(len(cats), dtype=object)
        lut[:] = labels
        values = lut[codes]
        if cols is not None and cols[v].dtype is not None and cols[v].dtype != object:
            try:
                return pd.Series(values).astype(cols[v].dtype)
            except (TypeError, ValueError):
                pass
        return pd.Series(values, dtype=object)

    # The verbs.
    def score_samples(self, X: Any, unseen: str = "error") -> np.ndarray:
        """The log-likelihood of every row of X, in nats (``htree_model score
        --per-row``); minus infinity for a row of probability 0. A category
        the model has not seen is an error, or with ``unseen="skip"`` (as
        ``--unseen skip``) NaN for its row."""
        m = self._fitted()
        codes = self._codes(X, unseen=unseen)
        skipped = (codes < 0).any(axis=1)
        if not skipped.any():
            return m.score(codes)
        ll = m.score(np.where(codes < 0, 0, codes).astype(np.int32))
        ll[skipped] = np.nan
        return ll

    def score(self, X: Any, y: Any = None) -> float:
        """The mean log-likelihood of X's rows (``htree_model score``'s
        ``mean log-likelihood``); y is ignored."""
        return float(np.mean(self.score_samples(X)))

    def sample(self, n: int = 1, random_state: int = 0) -> pd.DataFrame:
        """n rows drawn from the model with the seed random_state: the rows of
        ``htree_model sample --rows n --seed random_state``, each column of
        the dtype and categories of the one it was fitted on."""
        m = self._fitted()
        n = _int_param("n", n, 0, 1 << 62)
        seed = _int_param("random_state", random_state, 0, (1 << 64) - 1)
        codes = m.sample(n, seed)
        return pd.DataFrame({nm: self._column_of_codes(v, codes[:, v]) for v, nm in enumerate(m.names)})

    def _predicted(self, X: Any, target: Any, unseen: str) -> tuple:
        """(the targets, their probabilities by row, whether each row has a
        prediction, their offsets in the probabilities)."""
        m = self._fitted()
        names = list(target) if isinstance(target, (list, tuple)) else [target]
        targets = [self._variable(t, "target") for t in names]
        if len(set(targets)) < len(targets):
            dup = next(t for t in targets if targets.count(t) > 1)
            raise ValueError(f"target: {_core.quote_name(m.names[dup])} is given twice")
        codes = self._codes(X, skip=targets, allow_missing=targets, unseen=unseen)
        evidence = np.delete(codes, targets, axis=1)
        skipped = (evidence < 0).any(axis=1)
        codes[:, targets] = 0
        codes[codes < 0] = 0
        p, ok = m.predict(codes, targets, _int_param("threads", self.threads, 0, 256))
        ok = (ok != 0) & ~skipped
        p[~ok] = np.nan
        offsets = np.cumsum([0] + [len(m.categories[t]) for t in targets])
        return targets, p, ok, offsets

    def predict_proba(self, X: Any, target: Any, unseen: str = "error") -> pd.DataFrame:
        """The distribution of the target given each row's other columns
        (``htree_model predict --proba``): a row per row of X, a column per
        category of the target; NaN where the row's evidence is impossible
        (or, with ``unseen="skip"``, holds a category the model has not
        seen). X may hold the target's column; it is never evidence. For a
        list of targets, the columns are (target, category) pairs, each
        target's distribution given the others' columns left out."""
        m = self._fitted()
        targets, p, _, offsets = self._predicted(X, target, unseen)
        index = X.index if isinstance(X, pd.DataFrame) else None
        if not isinstance(target, (list, tuple)):
            return pd.DataFrame(p, columns=self._labels(targets[0]), index=index)
        columns = pd.MultiIndex.from_tuples([(m.names[t], c) for t in targets for c in self._labels(t)])
        return pd.DataFrame(p, columns=columns, index=index)

    def predict(self, X: Any, target: Any, unseen: str = "error") -> Union[pd.Series, pd.DataFrame]:
        """The target's most probable category for each row of X (ties: the
        first in the model's order), as ``htree_model predict``; None where
        the row has no prediction (see predict_proba). For a list of
        targets, a DataFrame of a column each."""
        m = self._fitted()
        targets, p, ok, offsets = self._predicted(X, target, unseen)
        cols = {}
        for i, t in enumerate(targets):
            part = p[:, offsets[i] : offsets[i + 1]]
            best = np.argmax(np.where(np.isnan(part), -1.0, part), axis=1)
            col = self._column_of_codes(t, best)
            if not ok.all():
                col = col.astype(object)
                col[~ok] = None
            if isinstance(X, pd.DataFrame):
                col.index = X.index
            col.name = m.names[t]
            cols[m.names[t]] = col
        if not isinstance(target, (list, tuple)):
            return cols[m.names[targets[0]]]
        return pd.DataFrame(cols)

    def log_evidence(self, evidence: Optional[Mapping[Any, Any]] = None) -> float:
        """log P(evidence), as ``htree_model query`` prints it."""
        m = self._fitted()
        ok, log_pe, _ = m.marginal(self._evidence(evidence), [0])
        if not ok:
            raise self._impossible()
        return log_pe

    def query(
        self, marginal: Union[Any, Sequence[Any]], evidence: Optional[Mapping[Any, Any]] = None
    ) -> Union[pd.Series, pd.DataFrame]:
        """The marginal of one variable (a Series by category) or the joint of
        two (a DataFrame: the first's categories down, the second's across)
        given the evidence (a mapping of names to values), by exact
        inference (``htree_model query --marginal``). ``attrs["log_evidence"]``
        holds log P(evidence)."""
        m = self._fitted()
        names = [marginal] if isinstance(marginal, str) or not isinstance(marginal, Sequence) else list(marginal)
        if not 1 <= len(names) <= 2:
            raise ValueError(f"marginal: {len(names)} variables; give one or two")
        vs = [self._variable(nm, "marginal") for nm in names]
        if len(vs) == 2 and vs[0] == vs[1]:
            raise ValueError(f"marginal: {_core.quote_name(m.names[vs[0]])} is given twice")
        ev = self._evidence(evidence)
        ok, log_pe, p = m.marginal(ev, vs)
        if not ok:
            raise self._impossible()
        if len(vs) == 1:
            out: Union[pd.Series, pd.DataFrame] = pd.Series(p, index=self._labels(vs[0]), name=m.names[vs[0]])
        else:
            a = np.asarray(p).reshape(len(m.categories[vs[0]]), len(m.categories[vs[1]]))
            out = pd.DataFrame(a, index=self._labels(vs[0]), columns=self._labels(vs[1]))
            out.index.name = m.names[vs[0]]
            out.columns.name = m.names[vs[1]]
        out.attrs["log_evidence"] = log_pe
        return out

    def mpe(self, evidence: Optional[Mapping[Any, Any]] = None) -> Tuple[Dict[str, Any], float]:
        """The most probable assignment of every variable given the evidence,
        as a dict, and its log-probability (``htree_model query --mpe``'s
        ``log P(assignment)``; for a mixture, under the mixture)."""
        m = self._fitted()
        ok, _, x, log_x, _, _ = m.mpe(self._evidence(evidence))
        if not ok:
            raise self._impossible()
        return {nm: self._value(v, x[v]) for v, nm in enumerate(m.names)}, log_x

    # Files and exports.
    def save(self, path: Union[str, os.PathLike]) -> None:
        """Writes the model file, byte for byte the one htree_learn writes."""
        text = self._fitted().text()
        with open(path, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
            f.write(text)

    def to_bif(self) -> str:
        """The model in BIF (``htree_model export --format bif``)."""
        return self._fitted().export("bif")

    def to_xmlbif(self) -> str:
        """The model in XMLBIF (``htree_model export --format xmlbif``)."""
        return self._fitted().export("xmlbif")

    def to_uai(self) -> str:
        """The model in the UAI format (``htree_model export --format uai``)."""
        return self._fitted().export("uai")

    def to_net(self) -> str:
        """The model in Hugin's .net format (``htree_model export --format net``)."""
        return self._fitted().export("net")

    # The structure (of the first component of a mixture).
    @property
    def cliques(self) -> List[Tuple[str, ...]]:
        """The hyperedges, each a tuple of variable names, in the model's
        order (of a mixture, its first component's; a variable in none is
        independent of the others)."""
        m = self._fitted()
        return [tuple(m.names[v] for v in h) for h in m.hyperedges(0)]

    @property
    def junction_tree(self) -> List[Tuple[int, int]]:
        """The junction tree's edges (parent, child), as indices in ``cliques``."""
        order, parent = self._fitted().junction_tree(0)
        return [(parent[h], h) for h in order if parent[h] >= 0]

    @property
    def separators(self) -> List[Tuple[str, ...]]:
        """The separator of each edge of ``junction_tree``: the variables the
        two cliques share."""
        m = self._fitted()
        hs = m.hyperedges(0)
        return [
            tuple(m.names[v] for v in sorted(set(hs[a]) & set(hs[b]))) for a, b in self.junction_tree
        ]

    def to_networkx(self) -> Any:
        """The junction tree as a networkx Graph: a node per clique (a tuple of
        names), an edge per separator (attribute ``separator``). Needs
        networkx."""
        import networkx as nx

        g = nx.Graph()
        cl = self.cliques
        g.add_nodes_from(cl)
        for (a, b), s in zip(self.junction_tree, self.separators):
            g.add_edge(cl[a], cl[b], separator=s)
        return g

    def to_dot(self) -> str:
        """The junction tree in Graphviz's DOT, as ``htree_export --format dot``
        draws the model's hypertree."""
        m = self._fitted()
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "model.dot")
            m.dot(path)
            with open(path, encoding="utf-8", errors="surrogateescape") as f:
                return f.read()

    def plot(self, path: Union[str, os.PathLike], format: str = "svg") -> None:
        """Draws the junction tree into path with Graphviz's ``dot``."""
        import subprocess

        subprocess.run(["dot", "-T" + format, "-o", os.fspath(path)], input=self.to_dot().encode(), check=True)


def _same(a: Any, b: Any) -> bool:
    try:
        return bool(a == b) and type(a) is type(b)
    except Exception:
        return False


def _report_text(report: dict) -> str:
    lines = []
    for k, way, est, heldout, chosen in report["candidates"]:
        lines.append(f"{k:3d}  {way:<30s} {est:>14s} {heldout:.6f}{'*' if chosen else ''}")
    lines.append(f"chosen: k = {report['k']}, structure {report['structure']}, tables {report['tables']}")
    if report["components"] > 1:
        lines.append(f"components: {report['components']}")
    return "\n".join(lines)


def load(path: Union[str, os.PathLike]) -> HypertreeModel:
    """Reads a model file (of htree_learn or htree_model fit) as a fitted
    HypertreeModel; its columns' values are the categories' texts."""
    model = HypertreeModel()
    model._set_fitted(_core.Mixture.read(os.fspath(path)), None)
    return model
