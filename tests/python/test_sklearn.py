"""The estimator in scikit-learn's machinery: clone, cross-validation and a
grid search over its parameters."""

import numpy as np
import pytest

import htree
from conftest import mixed_frame

sklearn = pytest.importorskip("sklearn")
from sklearn.base import clone  # noqa: E402
from sklearn.model_selection import GridSearchCV, KFold, cross_val_score  # noqa: E402


def test_get_params_are_the_constructor_and_clone_copies_them():
    model = htree.HypertreeModel(k=2, alpha=0.3, n_components="auto", threads=2)
    params = model.get_params()
    assert params["k"] == 2 and params["alpha"] == 0.3 and params["n_components"] == "auto"
    twin = clone(model)
    assert twin is not model and twin.get_params() == params
    assert not hasattr(twin, "model_")
    assert model.set_params(k=1) is model and model.k == 1
    with pytest.raises(ValueError):
        model.set_params(width=3)


def test_cross_val_score_is_the_mean_held_out_log_likelihood():
    frame = mixed_frame(n=300)
    folds = KFold(3, shuffle=True, random_state=0)
    scores = cross_val_score(htree.HypertreeModel(k=1, alpha=1.0), frame, cv=folds)
    # Each fold's score, recomputed from its own fit.
    for s, (train, test) in zip(scores, folds.split(frame)):
        m = htree.HypertreeModel(k=1, alpha=1.0).fit(frame.iloc[train])
        assert s == np.mean(m.score_samples(frame.iloc[test]))
    assert np.all(scores < 0)


def test_grid_search_picks_the_best_held_out_parameters():
    frame = mixed_frame(n=300)
    grid = GridSearchCV(htree.HypertreeModel(alpha=1.0), {"k": [1, 2]}, cv=3).fit(frame)
    means = grid.cv_results_["mean_test_score"]
    assert grid.best_params_["k"] == [1, 2][int(np.argmax(means))]
    assert isinstance(grid.best_estimator_, htree.HypertreeModel)
