// The route optimiser, entry point: PlannerCore.solve(problem) -> solution.
//
// Same input, same plan: every random choice comes from a generator seeded by problem.seed, and the search stops on
// a measure of work done (insertion positions examined, route stops recomputed), not on the clock. The work allowed is
// the time budget times a rate measured on the development machine (vrpWorkPerMs: the larger the travel matrices, the
// fewer units per millisecond, as they no longer fit in the caches), so the search usually ends a little before
// the budget, and at most VRP_WORK_PER_JOB per job, as a small day needs less. The clock is a safety stop for slower
// machines and very large days, where the plan can then differ from run to run; each phase has its share of the
// clock as of the work, and the cooling follows whichever of the two is further on. A large day is searched by copies
// alongside as well when the host has them (vrpSolveAlongside): the plan is then the same for the same number of
// copies, which the host sets by the computer's cores.

function vrpWorkPerMs(S) {
  // What slows the search down as the day grows is reading the travel matrices: their size is what counts. Times
  // and distances kept apart are read apart too. Since the routes keep their legs and the insertion test reads a
  // job's own row (vrpUpdateRoute, vrpBestInsertion), the same work took less processor time the larger the day,
  // side by side with the version before, one search, work only: 6 % on days of 100 jobs, 10 % at 200, 21 to 24 %
  // at 1,000 (one matrix for times and distances), 15 % on the city days of 1,000 and 2,000 orders (two matrices).
  // The slowdown with the size is less by as much, a little less than measured.
  const apart = S.time !== S.dist, bytes = 8 * S.n * S.n * (apart ? 2 : 1);
  return (apart ? 200000 : 225000) / Math.pow(1 + bytes / 4e6, apart ? 0.35 : 0.25);
}
const VRP_WORK_PER_JOB = 1.2e7;
// Below this many jobs the work per job falls with the square of their number: a day of a few orders has few plans
// to try. The same plans as with the work falling in proportion, on the days of 10, 25 and 40 customers cut from the
// six classic days of 100 (three seeds each) and on city days of 5 to 49 orders, in 25-75 % less processor time; the
// demo's five orders, calculated as the program starts in a process whose scripts have not warmed up yet, in about
// 40 ms instead of 115.
const VRP_SMALL_DAY = 50;
function vrpWorkForJobs(nj) {
  const jobs = Math.max(1, nj);
  return VRP_WORK_PER_JOB * jobs * Math.pow(Math.min(1, jobs / VRP_SMALL_DAY), 2);
}
// Without a budget the caller gets a few seconds; a given budget is kept as it is (the caller sets the cap).
const VRP_DEFAULT_BUDGET_MS = 5000;
const VRP_STAGES = ["capacity", "window", "shift", "mileage"];

// Why job j cannot be served even alone: null when some allowed vehicle can take it, else the reason of the
// vehicle that got furthest through the checks capacity, window, shift, mileage.
function vrpAloneReason(S, j) {
  if (S.jBad[j]) return "coordinates";
  const n = S.n, T = S.time, D = S.dist, nd = S.jNode[j];
  let reached = -1, anyVehicle = false;
  for (let v = 0; v < S.nv; v++) {
    if (!vrpAllowed(S, j, v)) continue;
    anyVehicle = true;
    let stage = 0;
    if (S.jDemand[j] <= S.vCap[v]) {
      stage = 1;
      const a = S.vStart[v] + T[nd];
      if (a <= S.jDeadline[j]) {
        stage = 2;
        const end = Math.max(a, S.jReady[j]) + S.jService[j] + (S.vReturn[v] ? T[nd * n] : 0);
        if (end <= S.vEnd[v]) {
          stage = 3;
          if (D[nd] + (S.vReturn[v] ? D[nd * n] : 0) <= S.vMaxKm[v]) return null;
        }
      }
    }
    if (stage > reached) reached = stage;
  }
  // No vehicle at all is no vehicle on shift; vehicles that all exclude the job are its zone.
  if (!anyVehicle) return S.nv === 0 ? "shift" : "zone";
  return VRP_STAGES[reached];
}

// Why job j, which some vehicle could serve alone, found no room in the plan.
function vrpLeftReason(S, j) {
  const n = S.n, T = S.time, D = S.dist, nj = S.jNode[j];
  let capOnly = true, km = false, window = false, shift = false;
  for (let v = 0; v < S.nv; v++) {
    if (!vrpAllowed(S, j, v)) continue;
    const L = S.rLen[v];
    if (S.rLoad[v][L + 1] + S.jDemand[j] > S.vCap[v]) continue;
    capOnly = false;
    const node = S.rNode[v], dep = S.rDep[v], la = S.rLA[v];
    for (let p = 0; p <= L; p++) {
      const a = dep[p] + T[node[p] * n + nj];
      if (a > S.jDeadline[j]) { window = true; continue; }
      const nx = node[p + 1];
      const a2 = Math.max(a, S.jReady[j]) + S.jService[j] + (nx < 0 ? 0 : T[nj * n + nx]);
      if (a2 > la[p + 1]) { shift = true; continue; }
      km = true;
    }
  }
  if (capOnly) return "capacity";
  if (km) return "mileage";
  if (shift) return "shift";
  return window ? "window" : "shift";
}

// Puts the routes of an earlier plan in place, keeping only what is valid and feasible.
function vrpLoadInitial(S, initial) {
  if (!initial || !Array.isArray(initial.routes)) return;
  const seen = new Uint8Array(S.nj);
  for (let v = 0; v < S.nv && v < initial.routes.length; v++) {
    const r = initial.routes[v];
    if (!Array.isArray(r)) continue;
    for (const j of r) {
      if (!Number.isInteger(j) || j < 0 || j >= S.nj || seen[j] || S.jRoute[j] >= 0 || S.unPos[j] < 0) continue;
      if (!vrpAllowed(S, j, v)) continue;
      seen[j] = 1;
      vrpInsertRaw(S, v, j, S.rLen[v] + 1);
    }
    vrpUpdateRoute(S, v);
    // Drop stops from the end until the route keeps every hard constraint.
    while (S.rLen[v] > 0 && !S.rFeasible[v]) {
      vrpRemoveRangeRaw(S, v, S.rLen[v], S.rLen[v]);
      vrpUpdateRoute(S, v);
    }
  }
}

function vrpSolve(problem) {
  // A copy run alongside starts its clock where the caller's started (elapsedMs before it).
  const startedAt = vrpNow() - (problem && problem.elapsedMs > 0 ? problem.elapsedMs : 0);
  if (!problem || typeof problem !== "object") refuse("Нет данных для расчёта маршрутов.");
  const n = problem.n | 0;
  if (n < 1 || !problem.time || !problem.dist || problem.time.length < n * n || problem.dist.length < n * n)
    refuse("Неполная матрица расстояний для расчёта маршрутов.");
  let budget = vrpNum(problem.budgetMs, VRP_DEFAULT_BUDGET_MS);
  if (!(budget > 0)) budget = VRP_DEFAULT_BUDGET_MS;
  const S = vrpPrepare(problem);
  // A little is kept back for the last polish and for handing the plan over.
  S.deadline = startedAt + budget - Math.min(50, budget * 0.05);
  const phaseEnd = function (share) { return Math.min(S.deadline, startedAt + budget * share); };
  S.phaseDeadline = S.deadline;
  // A small day needs less search than its budget allows.
  const workLimit = Math.min(budget * vrpWorkPerMs(S), vrpWorkForJobs(S.nj));

  const reasons = new Array(S.nj).fill(null);
  S.jImpossible = new Uint8Array(S.nj);
  for (let j = 0; j < S.nj; j++) {
    reasons[j] = vrpAloneReason(S, j);
    if (reasons[j] !== null) S.jImpossible[j] = 1;
    else vrpUnassignedAdd(S, j);
  }
  vrpLoadInitial(S, problem.initial);
  vrpConstruct(S);

  if (S.nj > 1 && vrpAssignedCount(S) > 0) {
    vrpInitSearch(S);
    vrpBuildNeighbours(S, Math.min(100, S.nj));
    S.phaseDeadline = phaseEnd(0.15);
    vrpLocalSearch(S, S.work + workLimit * 0.05, 20);
    vrpSetTemperature(S);
    let best = vrpSnapshot(S);
    // The clock's share of a phase follows its share of the work: a phase given a part of the work left is given the
    // same part of the time left, so that on a slower machine every phase still has its turn.
    const until = function (workEnd) {
      const left = workLimit - S.work, now = vrpNow();
      const share = left > 0 ? Math.min(1, (workEnd - S.work) / left) : 1;
      S.phaseDeadline = Math.min(S.deadline, now + (S.deadline - now) * share);
      return workEnd;
    };
    // When a vehicle costs more than driving a whole route, fewer vehicles come first: routes are eliminated
    // before the annealing. Otherwise only after it, from a good plan that the short schedules then polish.
    const vehiclesFirst = vrpVehiclesFirst(S);
    if (vehiclesFirst) {
      best = vrpFewerRoutes(S, best, until(S.work + workLimit * VRP_ELIMINATION_SHARE),
        workLimit * VRP_ELIMINATION_PATIENCE, true);
    }
    // The cooling schedule takes most of what is left. When vehicles come first, routes are eliminated once more
    // halfway through it, from the best plan so far, with a third of the patience: a plan half annealed gives up
    // routes that the first plan kept. Then routes are eliminated once more, from a good plan, and the search goes on
    // at the final temperature until the work is spent or it has stopped improving: VRP_PATIENCE of the work without
    // the best plan gaining VRP_GAIN of its cost.
    const annealWork = Math.max(1, workLimit - S.work);
    const scheduleEnd = S.work + annealWork * VRP_SCHEDULE;
    if (vehiclesFirst) {
      const half = S.work + (scheduleEnd - S.work) / 2;
      const tempHalf = S.tempStart * Math.pow(S.tempEnd / S.tempStart, 0.5);
      best = vrpAnneal(S, S.tempStart, tempHalf, half - S.work, until(half), best, VRP_INF);
      vrpRestore(S, best);
      best = vrpFewerRoutes(S, best, until(S.work + workLimit * VRP_MIDWAY_ELIMINATION),
        workLimit * VRP_ELIMINATION_PATIENCE / 3);
      best = vrpAnneal(S, tempHalf, S.tempEnd, scheduleEnd - S.work, until(scheduleEnd), best, VRP_INF);
    } else best = vrpAnneal(S, S.tempStart, S.tempEnd, scheduleEnd - S.work, until(scheduleEnd), best, VRP_INF);
    vrpRestore(S, best);
    const rest = Math.max(0, workLimit - S.work);
    best = vrpFewerRoutes(S, best, until(S.work + rest * VRP_LAST_ELIMINATION),
      workLimit * (vehiclesFirst ? VRP_ELIMINATION_PATIENCE : VRP_ELIMINATION_PATIENCE / 3));
    until(workLimit);
    best = vrpAnneal(S, S.tempEnd, S.tempEnd, 1, workLimit, best, annealWork * VRP_PATIENCE);
    vrpRestore(S, best);
    S.phaseDeadline = startedAt + budget - Math.min(20, budget * 0.02);
    vrpLocalSearch(S, VRP_INF, 30);
    // The reinsertion skips places at random: a job left out may still fit somewhere.
    for (let i = S.nUn - 1; i >= 0; i--) {
      const j = S.unassigned[i];
      if (vrpCheapest(S, j, 0, true) < VRP_INF) vrpInsert(S, S.candV, j, S.candPos);
    }
  }
  return vrpResult(S, reasons);
}

// Route elimination on a complete plan when vehicles cost something (with `clean`, an annealing after each route
// emptied), then a descent; the result is kept when it is better than best, else the plan in S goes back to best.
// Returns the better of the two.
function vrpFewerRoutes(S, best, workEnd, patience, clean) {
  if (S.nUn > 0 || S.maxFixed <= 0) return best;
  vrpEliminateRoutes(S, workEnd, patience, clean === true);
  vrpLocalSearch(S, workEnd, 20);
  const after = vrpSnapshot(S);
  if (vrpBetter(after.nUn, after.obj, best.nUn, best.obj)) return after;
  vrpRestore(S, best);
  return best;
}

// Whether the fixed cost of a vehicle outweighs the rest of the cost of the mean route.
function vrpVehiclesFirst(S) {
  let used = 0, variable = 0;
  for (let v = 0; v < S.nv; v++) if (S.rLen[v] > 0) { used++; variable += S.rCost[v] - S.vFixed[v]; }
  return used > 0 && S.maxFixed > variable / used;
}

// Shares of the work allowed: route elimination before the annealing (at most); the elimination halfway through the
// cooling (at most); the work without a smaller pool after which an elimination attempt is given up; the cooling
// schedule (of what is left after the first elimination); the last elimination (of what the schedule leaves, at
// most); the work after which the search at the final temperature ends when the best plan has not gained VRP_GAIN
// of its cost. The search at the final temperature gains little (800 jobs, four seeds: 0.03 % when it runs to the
// end of the work), so the slower cooling is given nearly all of it: 0.95 of the work instead of 0.85 gave, at 800
// jobs over six seeds, distances 0.15 % shorter at equal vehicle counts, and in the city day of 1,000 orders a cost
// 1.3 % lower.
const VRP_ELIMINATION_SHARE = 0.4;
const VRP_MIDWAY_ELIMINATION = 0.1;
const VRP_ELIMINATION_PATIENCE = 0.1;
const VRP_SCHEDULE = 0.95;
const VRP_LAST_ELIMINATION = 0.8;
const VRP_PATIENCE = 0.03;
const VRP_GAIN = 0.001;

function vrpAssignedCount(S) {
  let c = 0;
  for (let v = 0; v < S.nv; v++) c += S.rLen[v];
  return c;
}

// Temperatures of the annealing, in cost units: from one and a half mean legs down to a hundredth of a leg. Routes
// of more than VRP_TEMP_JOBS jobs on average are annealed hotter, in proportion, up to VRP_TEMP_LONG times: their
// legs are short against what a ruin of several strings moves. Measured on the long-route classes of the 100-, 200-
// and 800-customer sets (routes of 30 to 55 jobs): better distances at the same work, the short ones unchanged.
function vrpSetTemperature(S) {
  let legs = 0, cost = 0, used = 0;
  for (let v = 0; v < S.nv; v++) {
    const L = S.rLen[v];
    if (L === 0) continue;
    used++;
    legs += L + 1;
    cost += S.rCost[v] - S.vFixed[v];
  }
  const mean = legs > 0 && cost > 0 ? cost / legs : 1;
  const jobs = used > 0 ? legs / used - 1 : 0;
  const hotter = Math.min(VRP_TEMP_LONG, Math.max(1, jobs / VRP_TEMP_JOBS));
  S.tempStart = VRP_TEMP_START * hotter * mean;
  S.tempEnd = VRP_TEMP_END * hotter * mean;
  S.absencePrice = jobs > VRP_ABSENCE_JOBS && jobs <= VRP_ABSENCE_JOBS_MAX ? VRP_ABSENCE_PRICE * mean : 0;
}
// On days of long routes the loads fill the vehicles to 94-99 %: a step of the annealing that has to put every job
// back seldom finds room to move a heavy one, and the search stays near the packing it has. There the annealing may
// leave one job out of the current plan at the price of VRP_ABSENCE_PRICE mean legs (a job whose cheapest place adds
// more is left out; the plan is accepted on its cost plus that price), while the best plan kept is always whole.
// Days of 1,000 customers, the 24 of routes of 35 to 55 jobs, one search, work only, seeds 1 to 5, on the days at
// their vehicle count both ways: 3.34, 3.67, 3.17, 3.11 and 3.20 % above the best-known distances became 2.85,
// 3.18, 3.16, 3.04 and 3.10, the clustered ones 4.16 → 2.81 % on average, the others as before (2.66 → 2.69 and
// 3.57 → 3.54), as many days above the best-known vehicle count (22 in the five seeds), in 2 % more processor time.
// The days whose routes average 38 to 53 jobs when the temperatures are set (the clustered ones 25 to 30) gained
// nothing, and in the planner's time on a machine that gives the search half of that work they came out longer in
// three runs (the two RC2 days of the twelve: 4.23, 3.52 and 3.17 % above the best known became 4.83, 5.70 and 4.13,
// though runs of one version move by as much there): they keep the whole plan (VRP_ABSENCE_JOBS_MAX). With them kept
// whole, the 24 days above, seeds 1 to 5: 3.03, 3.32, 3.10, 2.88 and 2.97 % (22 days above the count, as before).
// At 10 or 40 mean legs (seed 1) 3.30 and 3.39 % instead of 2.85; at 3 the plan mostly stayed a job short (5.72).
// On days of routes of about ten jobs the price gave longer plans (the 24 of 1,000, seeds 1 and 2: 1.79 and 1.70 %
// above the best known became 1.93 and 1.80): they keep the whole plan (VRP_ABSENCE_JOBS). Days of 200 customers,
// all 60, seeds 1 and 2: 0.92 and 1.34 % became 1.07 and 1.27, none above; of 100 and the city days, unchanged.
const VRP_ABSENCE_PRICE = 20;
const VRP_ABSENCE_JOBS = 24;
const VRP_ABSENCE_JOBS_MAX = 36;

const VRP_TEMP_START = 1.5;
const VRP_TEMP_END = 0.01;
const VRP_TEMP_JOBS = 12;
const VRP_TEMP_LONG = 2.5;

function vrpResult(S, reasons) {
  const routes = [];
  let distance = 0, late = 0, cost = 0, used = 0;
  for (let v = 0; v < S.nv; v++) {
    const L = S.rLen[v];
    routes.push(Array.from(S.rJob[v].subarray(1, L + 1)));
    if (L === 0) continue;
    used++;
    distance += S.rKm[v][L + 1];
    late += S.rLate[v];
    cost += S.rCost[v];
  }
  const unassigned = [];
  for (let j = 0; j < S.nj; j++) {
    if (S.jRoute[j] >= 0) continue;
    unassigned.push({ job: j, reason: reasons[j] !== null ? reasons[j] : vrpLeftReason(S, j) });
  }
  return { routes, unassigned, cost, distance, lateness: late, vehiclesUsed: used };
}

// ---- copies alongside ---------------------------------------------------------------------------------------------
// When the host runs copies of the optimiser on threads of their own (the global PlannerThreads), a day of
// VRP_ALONGSIDE_JOBS jobs or more is solved here and by the copies at once, each copy with a seed of its own, within
// the one budget; the best plan of all is kept (fewer jobs left out, then the lower cost; this context's plan of
// equal ones). A copy that fails gives no plan, and this context's own plan stands.
const VRP_ALONGSIDE_JOBS = 200;

// A day of VRP_ALONGSIDE_JOBS jobs or more is solved with its places numbered anew, nearest after nearest from the
// depot (the depot keeps 0), the matrices and the jobs' places renumbered to match: the search reads the legs
// between places near each other, which then lie near each other in the matrices, so that far fewer of their reads
// miss the caches. The plans are the same as with the places numbered as given (a renumbering changes no figure the
// search compares), in 17 % less processor time on the 48 days of 1,000 customers (14 to 23 % by class, run side by
// side with the places as given) and 19 % on the city days of 1,000 and 2,000 orders. The renumbered matrices are
// new ones, as large as the day's, for the length of the calculation (the copies alongside share them): a day whose
// renumbered matrices would take more than VRP_RENUMBER_BYTES keeps its numbering rather than double its memory.
const VRP_RENUMBER_BYTES = 80e6;

function vrpInNearOrder(problem) {
  const n = problem.n | 0, time = problem.time, dist = problem.dist;
  if (n < 3 || !(time instanceof Float64Array) || !(dist instanceof Float64Array) || time.length < n * n ||
      dist.length < n * n || 8 * n * n * (dist === time ? 1 : 2) > VRP_RENUMBER_BYTES) return problem;
  const number = new Int32Array(n), taken = new Uint8Array(n);
  taken[0] = 1;
  for (let k = 1, at = 0; k < n; k++) {
    let next = -1, near = VRP_INF;
    for (let i = 1, row = at * n; i < n; i++) {
      if (taken[i]) continue;
      // A leg without a figure counts as endless.
      const d = dist[row + i] < VRP_INF ? dist[row + i] : VRP_INF;
      if (next < 0 || d < near) { next = i; near = d; }
    }
    number[next] = k; taken[next] = 1; at = next;
  }
  const renumber = function (M) {
    const out = new Float64Array(n * n);
    for (let i = 0; i < n; i++) {
      const row = number[i] * n, from = i * n;
      for (let k = 0; k < n; k++) out[row + number[k]] = M[from + k];
    }
    return out;
  };
  const newTime = renumber(time), newDist = dist === time ? newTime : renumber(dist);
  const jobs = problem.jobs.map(function (job) {
    const node = job && job.node;
    if (typeof node !== "number" || !Number.isInteger(node) || node < 0 || node >= n) return job;
    return Object.assign({}, job, { node: number[node] });
  });
  return Object.assign({}, problem, { time: newTime, dist: newDist, jobs: jobs });
}

function vrpSolveAlongside(problem) {
  const host = typeof PlannerThreads === "object" && PlannerThreads !== null ? PlannerThreads : null;
  if (problem && Array.isArray(problem.jobs) && problem.jobs.length >= VRP_ALONGSIDE_JOBS)
    problem = vrpInNearOrder(problem);
  if (!host || !problem || !Array.isArray(problem.jobs) || problem.jobs.length < VRP_ALONGSIDE_JOBS ||
      !(problem.time instanceof Float64Array) || !(problem.dist instanceof Float64Array)) return vrpSolve(problem);
  const shared = Object.assign({}, problem, { time: null, dist: null });
  const started = host.start(vrpPack(shared), problem.time, problem.dist);
  let best, answers = [];
  try {
    best = vrpSolve(problem);
  } finally {
    if (started > 0) answers = host.finish();
  }
  for (let i = 0; i < answers.length; i++) {
    if (!answers[i]) continue;
    const other = vrpUnpack(answers[i]);
    if (!other || !Array.isArray(other.routes) || !Array.isArray(other.unassigned)) continue;
    const a = other.unassigned.length, b = best.unassigned.length;
    if (a < b || (a === b && other.cost < best.cost - 1e-9)) best = other;
  }
  return best;
}

// One copy: the problem as vrpPack wrote it, the shared matrices, the copy's number (its seed follows from it) and
// the time the caller has already spent. Answers the plan as vrpPack writes it.
function vrpSolveCopy(text, time, dist, index, elapsedMs) {
  const problem = vrpUnpack(text);
  problem.time = time; problem.dist = dist;
  problem.seed = ((vrpNum(problem.seed, 1) | 0) + 7919 * index) | 0;
  problem.elapsedMs = elapsedMs;
  return vrpPack(vrpSolve(problem));
}

// JSON that keeps the numbers JSON has no form for (an unlimited mileage is Infinity).
function vrpPack(value) {
  return JSON.stringify(value, function (key, v) {
    return typeof v === "number" && !isFinite(v) ? { $number: String(v) } : v;
  });
}

function vrpUnpack(text) {
  return JSON.parse(text, function (key, v) {
    return v !== null && typeof v === "object" && typeof v.$number === "string" && Object.keys(v).length === 1 ?
      Number(v.$number) : v;
  });
}

PlannerCore.solve = vrpSolveAlongside;
PlannerCore.solveCopy = vrpSolveCopy;
