// Orders given to a vehicle by hand: where on its route each one goes. The calculation's own insertion test and
// cost decide, so that a hand-made change keeps the promised times the way the calculation does; the stops already
// on the route keep their order.

// Places `incoming` (order indices, each with a point) on the route of vehicle `ci`, whose stops are `list` (order
// indices in driving order), one order after another, the tightest window first: each goes where every stop stays
// within its window (a soft window's tolerance included) and the route grows least; an order with no such place
// goes where the route is late the least (its stops' lateness and the overrun of the shift), the capacity and the
// mileage set aside. Returns {orders: the route's new order indices, late: the orders that made the route later}.
function placeByHand(doc, ci, list, incoming) {
  const depot = depotPoint(doc);
  const all = list.concat(incoming);
  const built = solverJobs(doc, depot, all);
  const S = vrpPrepare({
    n: built.n, time: built.time, dist: built.dist, jobs: built.jobs,
    vehicles: [solverVehicle(doc, doc.vehicles[ci], depot !== null)],
    costPerKm: COST_PER_KM, costPerMin: COST_PER_MIN, seed: SOLVE_SEED, triangle: !hasRoadLegs(doc)
  });
  for (let k = 0; k < list.length; k++) vrpInsertRaw(S, 0, k, k + 1);
  vrpUpdateRoute(S, 0);

  const pending = [];
  for (let k = list.length; k < all.length; k++) pending.push(k);
  pending.sort(function (a, b) { return S.jDeadline[a] - S.jDeadline[b] || a - b; });
  const late = [];
  for (const j of pending) {
    if (vrpBestInsertion(S, 0, j, 0) < VRP_INF) {
      vrpInsert(S, 0, j, S.insPos);
      continue;
    }
    // Without a place within the windows for want of room or mileage, an order may still be on time.
    const before = routeLateness(S, 0);
    vrpInsertRaw(S, 0, j, leastLatePlace(S, 0, j));
    vrpUpdateRoute(S, 0);
    if (routeLateness(S, 0) - before >= 0.5) late.push(all[j]);
  }
  const orders = [];
  for (let p = 1; p <= S.rLen[0]; p++) orders.push(all[S.rJob[0][p]]);
  return { orders: orders, late: late };
}

// The minutes route v is late: its stops after their windows' ends, and its end after the shift's.
function routeLateness(S, v) {
  const L = S.rLen[v], job = S.rJob[v], arr = S.rArr[v];
  let late = Math.max(0, arr[L + 1] - S.vEnd[v]);
  for (let p = 1; p <= L; p++) late += Math.max(0, arr[p] - S.jDue[job[p]]);
  return late;
}

// The position (1 … L + 1) of route v at which job j makes the route late the least: the minutes its stops arrive
// after their windows' ends and the minutes it ends after the shift; of places alike in that, the one that adds the
// least cost.
function leastLatePlace(S, v, j) {
  const L = S.rLen[v], job = S.rJob[v], node = S.rNode[v], arr = S.rArr[v], dep = S.rDep[v], kmTo = S.rKm[v];
  const n = S.n, T = S.time, D = S.dist;
  let before = 0, bestLate = VRP_INF, bestCost = VRP_INF, bestPos = L + 1;
  for (let p = 0; p <= L; p++) {
    if (p > 0 && arr[p] > S.jDue[job[p]]) before += arr[p] - S.jDue[job[p]];
    // After the stop at p: the job, then the stops that followed p.
    let t = dep[p], prev = node[p], late = before, km = kmTo[p];
    for (let q = p; q <= L; q++) {
      const k = q === p ? j : job[q], nd = S.jNode[k];
      const a = t + T[prev * n + nd];
      km += D[prev * n + nd];
      if (a > S.jDue[k]) late += a - S.jDue[k];
      t = Math.max(a, S.jReady[k]) + S.jService[k];
      prev = nd;
    }
    if (S.vReturn[v]) {
      t += T[prev * n];
      km += D[prev * n];
    }
    if (t > S.vEnd[v]) late += t - S.vEnd[v];
    const cost = S.cpk * km + S.cpm * (t - S.vStart[v]);
    if (late < bestLate - 1e-9 || (late <= bestLate + 1e-9 && cost < bestCost - 1e-9)) {
      bestLate = late;
      bestCost = cost;
      bestPos = p + 1;
    }
  }
  return bestPos;
}
