/* The class name is a bare word where the sample items quote it. */
iteminfo a { name "x" }
