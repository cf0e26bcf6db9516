"""htree from Python, cell by cell: learn a model of a table, score rows,
predict a column, ask questions, sample, export and draw, and (where pgmpy
is installed) read the export with pgmpy.

Run it from the project's folder once the package is installed
(`pip install .`): `python3 examples/python_quickstart.py`.
"""

# %% Learn the model of 20 mornings: did it rain, was the sprinkler on, was
# the grass wet. The choice and the fit are htree_learn's.
import os
import tempfile
import warnings

import pandas as pd

import htree

here = os.path.dirname(os.path.abspath(__file__))
mornings = pd.read_csv(os.path.join(here, "samples.csv"), dtype="category")
model = htree.HypertreeModel().fit(mornings)
print("chosen: k = %d, structure %s, tables %s" % (model.k_, model.report_["structure"], model.report_["tables"]))
print("cliques:", model.cliques)

# %% The log-likelihood of each row, and the mean (what scikit-learn calls
# the score).
print("log-likelihood of the first rows:", model.score_samples(mornings.head(3)).round(6).tolist())
print("mean log-likelihood: %.6f" % model.score(mornings))

# %% Rain as a class: its probability given the sprinkler and the grass.
proba = model.predict_proba(mornings.drop(columns=["rain"]), "rain")
accuracy = (model.predict(mornings, "rain") == mornings["rain"]).mean()
print("accuracy of the rain: %.2f" % accuracy)

# %% Questions with evidence: the rain given wet grass, and the most
# probable morning given the sprinkler was off.
q = model.query("rain", evidence={"grass": "wet"})
print("log P(evidence) = %.15g" % q.attrs["log_evidence"])
for category, p in q.items():
    print("rain=%s\t%.15g" % (category, p))
best, log_p = model.mpe({"sprinkler": "off"})
print("most probable with the sprinkler off:", best, "log P = %.6f" % log_p)

# %% New mornings drawn from the model, with the columns' own categories.
print(model.sample(5, random_state=7))

# %% The same model file as the programs write, and the exports.
with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, "mornings.json")
    model.save(path)
    again = htree.load(path)
    print("loaded back:", again.cliques == model.cliques)
print(model.to_bif().splitlines()[0])
print(model.to_dot())

# %% pgmpy, where it is installed, reads the BIF export as it is, and its
# inference gives the marginal of the rain given wet grass asked above.
try:
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # pgmpy's notices of its own renamings
        from pgmpy.inference import VariableElimination
        from pgmpy.readwrite import BIFReader
except ImportError:
    print("pgmpy: not installed")
else:
    net = BIFReader(string=model.to_bif()).get_model()
    f = VariableElimination(net).query(["rain"], evidence={"grass": "wet"}, show_progress=False)
    for category, p in zip(f.state_names["rain"], f.values):
        print("pgmpy: rain=%s\t%.15g" % (category, p))
